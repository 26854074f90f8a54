# Installs the current build into a fresh prefix, builds the examples/ project against it as an
# adopting project would, and runs its checks: the report must show each failure the example
# makes on purpose, and the JSON listing the exact position of each check's name.
#
# Variables: SANITIZE (optional), BUILD_DIR, EXAMPLE_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER,
# BUILD_TYPE.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(example_build "${WORK_DIR}/example")
set(program "${example_build}/scenery_checks")
set(source_path "scenery_checks.cpp")
file(READ "${EXAMPLE_SOURCE}/${source_path}" source)

build_against_install("the example" "${EXAMPLE_SOURCE}" "${example_build}" "${prefix}")

# Sets <var>_line and <var>_column to the 1-based position in the example's source of the
# first `needle` at or after byte `from`, and <var>_at to its byte offset.
function(position_in_source var needle from)
  string(SUBSTRING "${source}" ${from} -1 rest)
  string(FIND "${rest}" "${needle}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "'${needle}' is not in ${source_path} after byte ${from}")
  endif()
  math(EXPR at "${from} + ${found}")
  string(SUBSTRING "${source}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 1")
  string(FIND "${before}" "\n" last_break REVERSE)
  math(EXPR column "${at} - ${last_break}")
  set(${var}_line ${line} PARENT_SCOPE)
  set(${var}_column ${column} PARENT_SCOPE)
  set(${var}_at ${at} PARENT_SCOPE)
endfunction()

# The listing: every check in byte order of its name, each at the position of its name.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ALLOW_UNSTABLE=1
    "${program}" --list --format json -Z unstable-options
  OUTPUT_VARIABLE listing ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "listing the example's checks failed (${status}):\n${listing}\n${err}")
endif()
set(checks
  condition_fails_on_purpose containers_fail_on_purpose empty_box_is_refused
  equality_fails_on_purpose no_throw_fails_on_purpose object_noise_stays_in_range
  ordering_fails_on_purpose record_fails_on_purpose stable_id_names_the_landblock
  throw_fails_on_purpose whole_world_sweep)
set(expected "{ \"type\": \"suite\", \"event\": \"discovery\" }\n")
foreach(check IN LISTS checks)
  position_in_source(name "TARNWICK_CHECK(${check}" 0)
  string(LENGTH "TARNWICK_CHECK(" macro_length)
  math(EXPR start "${name_column} + ${macro_length}")
  string(LENGTH "${check}" length)
  math(EXPR end "${start} + ${length}")
  set(ignore false)
  set(ignore_message "")
  if(check STREQUAL "whole_world_sweep")
    set(ignore true)
    set(ignore_message "walks every landblock")
  endif()
  string(APPEND expected "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"${check}\", "
    "\"ignore\": ${ignore}, \"ignore_message\": \"${ignore_message}\", "
    "\"source_path\": \"${source_path}\", \"start_line\": ${name_line}, "
    "\"start_col\": ${start}, \"end_line\": ${name_line}, \"end_col\": ${end} }\n")
endforeach()
string(APPEND expected "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 11, "
  "\"benchmarks\": 0, \"total\": 11, \"ignored\": 1 }\n")
if(NOT listing STREQUAL expected)
  message(FATAL_ERROR "the example's listing:\n${listing}\nexpected:\n${expected}")
endif()

# The run: the checks that fail on purpose fail, each with the message of its assertion at the
# position of that assertion; the others pass, are ignored, or fail as expected.
execute_process(COMMAND "${program}"
  OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 101 OR NOT err STREQUAL "")
  message(FATAL_ERROR "the example's run ended with ${status}, not 101:\n${report}\n${err}")
endif()
set(failures
  equality_fails_on_purpose
  "assertion `left == right` failed: scene hash of cell 42,314\n  left: 2131657273\n right: 5"
  ordering_fails_on_purpose
  "assertion `left < right` failed\n  left: 192.0\n right: 192.0"
  condition_fails_on_purpose
  "assertion failed: near.intersects(far)"
  throw_fails_on_purpose
  "assertion `cells.at(2) throws std::out_of_range` failed\n  thrown: nothing"
  no_throw_fails_on_purpose
  "assertion `cells.at(0) does not throw` failed\n  thrown: std::out_of_range(\"vector::_M_range_check: __n (which is 0) >= this->size() (which is 0)\")"
  record_fails_on_purpose
  "assertion `left == right` failed\n  left: Aabb2D { min_x: 3.0, min_y: 3.0, max_x: 7.0, max_y: 7.0 }\n right: Aabb2D { min_x: 4.0, min_y: 4.0, max_x: 6.0, max_y: 6.0 }"
  containers_fail_on_purpose
  "assertion `left == right` failed\n  left: {\"hill\": Some(12), \"pond\": None}\n right: {\"hill\": Some(12)}")
list(LENGTH failures count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR m "${i} + 1")
  list(GET failures ${i} check)
  list(GET failures ${m} message)
  position_in_source(name "TARNWICK_CHECK(${check}" 0)
  position_in_source(assertion "TARNWICK_ASSERT" ${name_at})
  expect_match("the report of ${check}" "\ntest ${check} \\.\\.\\. FAILED\n" "${report}")
  set(notice "panicked at ${source_path}:${assertion_line}:${assertion_column}:\n${message}\n")
  string(FIND "${report}" "---- ${check} stdout ----\n\nthread '${check}' (" heading)
  string(FIND "${report}" "${notice}" found)
  if(heading EQUAL -1 OR found LESS heading)
    message(FATAL_ERROR "the report lacks the failure of ${check}:\n${notice}\nin:\n${report}")
  endif()
endforeach()
foreach(line IN ITEMS
    "\ntest stable_id_names_the_landblock ... ok\n"
    "\ntest object_noise_stays_in_range ... ok\n"
    "\ntest empty_box_is_refused - should panic ... ok\n"
    "\ntest whole_world_sweep ... ignored, walks every landblock\n"
    "\ntest result: FAILED. 3 passed; 7 failed; 1 ignored; 0 measured; 0 filtered out;")
  string(FIND "${report}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the example's report lacks '${line}':\n${report}")
  endif()
endforeach()

# The program whose own main runs the checks: the status comes back to main, which writes its
# own line after the whole report and exits with that status; a rejected command line comes back
# the same way, its error line on standard error.
set(own_main "${example_build}/checks_in_own_main")
execute_process(COMMAND "${own_main}" --test-threads 1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(CONCAT expected "^\nrunning 2 tests\ntest landblock_is_eight_cells \\.\\.\\. ok\n"
  "test scene_hash_is_stable \\.\\.\\. ok\n\ntest result: ok\\. 2 passed; 0 failed; 0 ignored; "
  "0 measured; 0 filtered out; finished in [0-9]+\\.[0-9][0-9]s\n\n"
  "scenery checks done: all passed \\(status 0\\)\n$")
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "${expected}")
  message(FATAL_ERROR "the program with its own main ended with ${status}:\n${out}\n${err}")
endif()
execute_process(COMMAND "${own_main}" --no-such-option
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 101 OR NOT out STREQUAL "scenery checks done: failures (status 101)\n"
    OR NOT err STREQUAL "error: Unrecognized option: 'no-such-option'\n")
  message(FATAL_ERROR "the program with its own main, given a wrong option, ended with "
    "${status}:\n${out}\n${err}")
endif()

# A project that asks for a later release than the installed one stops at configure time, with
# CMake's own message; one that asks for the installed release configured above.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${EXAMPLE_SOURCE}" -B "${WORK_DIR}/too_new"
    -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    -DTARNWICK_RUNNER_WANTED=2.1
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(status EQUAL 0)
  message(FATAL_ERROR "asking for runner 2.1 configured against the 2.0 install:\n${out}")
endif()
expect_match("asking for runner 2.1"
  "Could not find a configuration file for package \"tarnwick_runner\" that is\n *compatible with requested version \"2\\.1\"" "${err}")
expect_match("the refused install's version" "tarnwick_runner-config\\.cmake, version: 2\\.0\\.0" "${err}")

file(REMOVE_RECURSE "${WORK_DIR}")
