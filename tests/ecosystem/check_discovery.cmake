# The program's checks are CTest tests of their own: a name pattern picks single checks, and the
# test runs exactly that check.
#
# Variables: BUILD_DIR, CTEST, PROGRAM, PREFIX (of the discovered test names), CHECKS (the
# program's check names, in table order).

function(listed_tests pattern out_var)
  execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" --show-only=json-v1 -R "${pattern}"
    OUTPUT_VARIABLE json ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N -R ${pattern} failed (${status}):\n${err}")
  endif()
  set(${out_var} "${json}" PARENT_SCOPE)
endfunction()

# Every check, and nothing else, under the prefix.
listed_tests("^${PREFIX}" json)
string(JSON count LENGTH "${json}" tests)
set(names "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" tests ${i} name)
    list(APPEND names "${name}")
  endforeach()
endif()
set(expected "")
foreach(check IN LISTS CHECKS)
  list(APPEND expected "${PREFIX}${check}")
endforeach()
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "discovered tests under '${PREFIX}':\n  ${names}\nexpected:\n  ${expected}")
endif()

# `ctest -R noise` picks one test in the whole suite, and it runs the noise check alone.
listed_tests("noise" json)
string(JSON count LENGTH "${json}" tests)
set(names "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" tests ${i} name)
    list(APPEND names "${name}")
  endforeach()
endif()
if(NOT names STREQUAL "${PREFIX}public_noise_helpers_callable")
  message(FATAL_ERROR "ctest -R noise selects [${names}], not the noise check alone")
endif()

string(JSON command GET "${json}" tests 0 command)
set(args "")
string(JSON argc LENGTH "${command}")
math(EXPR last "${argc} - 1")
foreach(i RANGE ${last})
  string(JSON arg GET "${command}" ${i})
  list(APPEND args "${arg}")
endforeach()
set(expected_args "${PROGRAM}" --exact -- public_noise_helpers_callable)
if(NOT args STREQUAL expected_args)
  message(FATAL_ERROR "the noise test runs\n  ${args}\nexpected\n  ${expected_args}")
endif()

execute_process(COMMAND ${args}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(report_pattern "^\nrunning 1 test\ntest public_noise_helpers_callable \\.\\.\\. ok\n\ntest result: ok\\. 1 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; finished in [0-9]+\\.[0-9][0-9]s\n\n$")
if(NOT status EQUAL 0 OR NOT out MATCHES "${report_pattern}")
  message(FATAL_ERROR "the noise test's command gave status ${status}:\n${out}\n${err}")
endif()
