# The suites that `make test` and the sanitizer targets run (CI among them) run as many tests at
# once as the machine has processors: each ctest they start is given that count, and no preset
# fixes another (a preset's count can only be a number, the same on every machine).
#
# Variables: SOURCE_DIR (the repository), MAKE.

execute_process(COMMAND nproc OUTPUT_VARIABLE processors OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT processors MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "nproc gave '${processors}' (${status})")
endif()

# What each target would run, without running it.
foreach(target IN ITEMS test test-asan-ubsan test-tsan)
  execute_process(COMMAND "${MAKE}" -n -C "${SOURCE_DIR}" ${target}
    OUTPUT_VARIABLE commands ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make -n ${target} failed (${status}):\n${err}")
  endif()
  string(REGEX MATCHALL "(^|\n)ctest [^\n]*" runs "${commands}")
  if(NOT runs)
    message(FATAL_ERROR "make ${target} runs no ctest:\n${commands}")
  endif()
  foreach(run IN LISTS runs)
    string(STRIP "${run}" run)
    if(NOT run MATCHES " -j ${processors}( |$)")
      message(FATAL_ERROR "make ${target} runs '${run}', not ${processors} tests at once")
    endif()
  endforeach()
endforeach()

file(READ "${SOURCE_DIR}/CMakePresets.json" presets)
string(JSON count LENGTH "${presets}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" testPresets ${i} name)
  string(JSON jobs ERROR_VARIABLE no_jobs GET "${presets}" testPresets ${i} execution jobs)
  if(NOT no_jobs)
    message(FATAL_ERROR "the test preset '${name}' fixes ${jobs} tests at once")
  endif()
endforeach()
