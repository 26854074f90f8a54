# Every target of the project compiles warning-clean; CI treats warnings as errors. Beyond the
# usual sets: shadowed names, conversions that lose range or sign, C casts, overrides not marked
# as such, functions with external linkage but no declaration (file-local ones belong in an
# unnamed namespace), polymorphic classes without a virtual destructor and undefined macros in
# #if. Clang spells the missing-declaration warning for C++ -Wmissing-prototypes.
set(TARNWICK_WARNING_FLAGS
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wundef
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wsuggest-override -Wnon-virtual-dtor>
  -Wmissing-declarations $<$<CXX_COMPILER_ID:Clang>:-Wmissing-prototypes>)

function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE ${TARNWICK_WARNING_FLAGS}
    $<$<BOOL:${TARNWICK_WERROR}>:-Werror>)
  # GCC 12 at -O3 (Release) reports overlapping copies inside libstdc++'s own std::string
  # wherever one is joined from a literal and another string, a false alarm of that release that
  # no code of ours can avoid; the warning stays on everywhere else.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  set_property(TARGET ${target} PROPERTY TARNWICK_WARNINGS ON)
endfunction()

# Fails the configure for any target compiled from the project's sources under <dir> that does
# not take the warnings above.
function(tarnwick_require_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(sources ${target} SOURCES)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT imported AND sources)
      get_target_property(warned ${target} TARNWICK_WARNINGS)
      if(NOT warned)
        message(FATAL_ERROR "${target} is compiled without tarnwick_warnings(${target})")
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    # Only the project's own code; GoogleTest built from its sources keeps its own flags.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE own)
    if(own)
      tarnwick_require_warnings(${subdir})
    endif()
  endforeach()
endfunction()
