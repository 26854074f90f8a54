# Every target of the project compiles warning-clean; CI treats warnings as errors.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${TARNWICK_WERROR}>:-Werror>)
endfunction()
