# The program's checks are CTest tests of their own: a name pattern picks single checks, and the
# test runs exactly that check and passes only when that check passed.
#
# Variables: BUILD_DIR, CTEST, PROGRAM, PREFIX (of the discovered test names), CHECKS (the
# program's check names, in table order), SOURCE_DIR (the repository), DISCOVERED (the tests
# file the discovery wrote for the program), DISCOVER_SCRIPT (the discovery's build step), OUTCOMES (a program whose checks pass, fail and are ignored), OTHER
# (a program with none of those checks), WORK_DIR (scratch).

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
set(expected_args "${PROGRAM}" --exact --color never -- public_noise_helpers_callable)
if(NOT args STREQUAL expected_args)
  message(FATAL_ERROR "the noise test runs\n  ${args}\nexpected\n  ${expected_args}")
endif()

execute_process(COMMAND ${args}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(report_pattern "^\nrunning 1 test\ntest public_noise_helpers_callable \\.\\.\\. ok\n\ntest result: ok\\. 1 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; finished in [0-9]+\\.[0-9][0-9]s\n\n$")
if(NOT status EQUAL 0 OR NOT out MATCHES "${report_pattern}")
  message(FATAL_ERROR "the noise test's command gave status ${status}:\n${out}\n${err}")
endif()

# IDE test explorers jump to the check's name through DEF_SOURCE_LINE. CTest 3.25 shows only
# its own properties in its JSON, so the property is read where CTest reads it: the tests file
# the discovery wrote.
file(READ "${DISCOVERED}" discovered)
string(FIND "${discovered}"
  "set_tests_properties([==[${PREFIX}public_noise_helpers_callable]==] PROPERTIES" noise_at)
if(noise_at EQUAL -1)
  message(FATAL_ERROR "the noise test has no properties:\n${discovered}")
endif()
string(SUBSTRING "${discovered}" ${noise_at} -1 noise_properties)
string(FIND "${noise_properties}" "\nadd_test(" next_at)
string(SUBSTRING "${noise_properties}" 0 ${next_at} noise_properties)
set(position "${SOURCE_DIR}/crates/tarnwick-scenery-bake/tests/diag_fellmoor.cpp:82")
string(FIND "${noise_properties}" " DEF_SOURCE_LINE [==[${position}]==]" position_at)
if(position_at EQUAL -1)
  message(FATAL_ERROR "the noise test lacks DEF_SOURCE_LINE ${position}:\n${noise_properties}")
endif()

# run_ctest(<dir> [ENV <name=value>...] [ARGS <ctest argument>...]) sets `ctest_output`.
function(run_ctest dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENV;ARGS")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${arg_ENV}
      "${CTEST}" --test-dir "${dir}" ${arg_ARGS}
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ctest_output "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_status output test status)
  string(REGEX REPLACE "([][^$.*+?()|\\\\])" "\\\\\\1" test_pattern "${test}")
  if(NOT output MATCHES "Test +#[0-9]+: ${test_pattern} \\.+[* ]+${status}[ \n]")
    message(FATAL_ERROR "'${test}' is not reported ${status}:\n${output}")
  endif()
endfunction()

# A sharded environment runs every discovered check all the same, and the status file the
# runner would touch for a sharded run is left alone.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(status_file "${WORK_DIR}/shard-status")
run_ctest("${BUILD_DIR}" ARGS -R "^${PREFIX}"
  ENV TEST_TOTAL_SHARDS=4 TEST_SHARD_INDEX=1 "TEST_SHARD_STATUS_FILE=${status_file}")
list(LENGTH CHECKS check_count)
if(NOT ctest_output MATCHES "100% tests passed, 0 tests failed out of ${check_count}\n")
  message(FATAL_ERROR "with sharding variables set, the checks' tests gave:\n${ctest_output}")
endif()
if(EXISTS "${status_file}")
  message(FATAL_ERROR "a discovered test touched the shard status file")
endif()

# Each outcome as CTest shows it: only a passed check passes, an ignored one is skipped.
set(outcomes_dir "${WORK_DIR}/outcomes")
file(MAKE_DIRECTORY "${outcomes_dir}")
execute_process(COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=${OUTCOMES}"
    -D "OUTPUT=${outcomes_dir}/checks.cmake" -D "PREFIX=fx/" -D "SOURCE_DIR=${SOURCE_DIR}"
    -P "${DISCOVER_SCRIPT}"
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "discovering the outcomes program's checks failed:\n${err}")
endif()
file(WRITE "${outcomes_dir}/CTestTestfile.cmake" "include(checks.cmake)\n")
run_ctest("${outcomes_dir}" ENV TEST_TOTAL_SHARDS=2 TEST_SHARD_INDEX=1)
set(expected_statuses
  "passes_with_output=Passed"
  "returns_failure_text=Failed"
  "should_fail_but_passes=Failed"
  "ignored_with_message=Skipped"
  "assertion_fails=Failed"
  "timing::unit_check=Passed"
  "odd \"name\" & <tag>=Passed")
foreach(entry IN LISTS expected_statuses)
  string(REGEX MATCH "^(.*)=([A-Za-z]+)$" _ "${entry}")
  expect_status("${ctest_output}" "fx/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
endforeach()

# Tests discovered earlier, run against a program that no longer has their checks (renamed,
# say): each runs no check at all, and each fails, the ignored one included.
set(renamed_dir "${WORK_DIR}/renamed")
file(MAKE_DIRECTORY "${renamed_dir}")
file(READ "${outcomes_dir}/checks.cmake" discovered)
string(REPLACE "[==[${OUTCOMES}]==]" "[==[${OTHER}]==]" discovered "${discovered}")
file(WRITE "${renamed_dir}/checks.cmake" "${discovered}")
file(WRITE "${renamed_dir}/CTestTestfile.cmake" "include(checks.cmake)\n")
run_ctest("${renamed_dir}")
if(NOT ctest_output MATCHES "0% tests passed, 7 tests failed out of 7\n")
  message(FATAL_ERROR "tests of checks the program lacks gave:\n${ctest_output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
