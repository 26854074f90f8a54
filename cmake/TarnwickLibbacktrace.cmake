# The runner writes stack traces with the compiler's own libbacktrace, which GCC ships beside its
# runtime. The runner's build and its installed package both find it here.
#
# tarnwick_libbacktrace(<gcc> [GLOBAL]) asks the GCC driver <gcc> for libbacktrace.a. When GCC has
# it, the imported target tarnwick::libbacktrace names it and TARNWICK_LIBBACKTRACE is its path;
# otherwise TARNWICK_LIBBACKTRACE is empty and no target is made.
function(tarnwick_libbacktrace gcc)
  cmake_parse_arguments(PARSE_ARGV 1 arg "GLOBAL" "" "")
  set(library "")
  if(gcc)
    execute_process(COMMAND ${gcc} -print-file-name=libbacktrace.a
      OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  # GCC answers with the bare file name when it has no such library.
  if(NOT IS_ABSOLUTE "${library}" OR NOT EXISTS "${library}")
    set(TARNWICK_LIBBACKTRACE "" PARENT_SCOPE)
    return()
  endif()
  if(arg_GLOBAL)
    add_library(tarnwick::libbacktrace STATIC IMPORTED GLOBAL)
  else()
    add_library(tarnwick::libbacktrace STATIC IMPORTED)
  endif()
  set_target_properties(tarnwick::libbacktrace PROPERTIES IMPORTED_LOCATION ${library})
  set(TARNWICK_LIBBACKTRACE "${library}" PARENT_SCOPE)
endfunction()
