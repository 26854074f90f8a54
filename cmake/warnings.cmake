# Every target of the project compiles warning-clean; CI treats warnings as errors.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${TARNWICK_WERROR}>:-Werror>)
  # GCC 12 at -O3 (Release) reports overlapping copies inside libstdc++'s own std::string
  # wherever one is joined from a literal and another string, a false alarm of that release that
  # no code of ours can avoid; the warning stays on everywhere else.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
endfunction()
