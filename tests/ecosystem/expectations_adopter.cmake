# Installs the current build into a fresh prefix, builds expectations_adopter/ against it with
# the GoogleMock component, and runs its checks in every report format, with both report files,
# and through CTest. Expectations that fail write every notice in order, the hint once, and their
# check is judged by the first; scopes add their lines; a skip at run time is an ignored check
# with its reason everywhere; an unmet mock fails its check, and nothing of GoogleTest's own
# runner shows.
#
# Variables: SANITIZE (optional), BUILD_DIR, PROJECT_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER,
# BUILD_TYPE, XSD (the JUnit schema), XMLLINT, CTEST.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
cmake_policy(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
set(program "${build}/suite_checks")
build_against_install("the suite adopter" "${PROJECT_SOURCE}" "${build}" "${prefix}")

# Runs the program one check at a time, the unstable options allowed and the caller's runner
# variables cleared; sets out (thread ids and the duration made constant), err and status.
macro(run_suite)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=TEST_THREADS --unset=TEST_NOCAPTURE
      --unset=TEST_SHUFFLE --unset=BACKTRACE --unset=TEST_INVOKE --unset=XML_OUTPUT_FILE
      --unset=TARNWICK_JSON_FILE ALLOW_UNSTABLE=1 ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(REGEX REPLACE "' \\([0-9]+\\) panicked" "' (TID) panicked" out "${out}")
  string(REGEX REPLACE "finished in [0-9.]+s" "finished in 0.00s" out "${out}")
endmacro()

# Every run fails (status 101), and nothing else reaches standard error: no line of GoogleTest's
# runner, no stray notice.
macro(expect_run what)
  if(NOT status EQUAL 101 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${what}: status ${status}:\n${out}\nstandard error:\n${err}")
  endif()
  if(out MATCHES "\\[==========\\]|\\[ RUN +\\]|\\[  PASSED  \\]|\\[  FAILED  \\]")
    message(FATAL_ERROR "${what}: GoogleTest's runner shows:\n${out}")
  endif()
endmacro()

function(expect_text what expected)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${what}:\n${out}\nexpected:\n${expected}")
  endif()
endfunction()

# The default report, whole.
run_suite("${program}" --test-threads 1 --color never)
expect_run("the default report")
set(expected [=[

running 11 tests
test cells_in_scope ... FAILED
test every_kind_holds ... ok
test fails_then_skips ... FAILED
test judged_by_the_first - should panic ... ok
test matchers_fail ... FAILED
test near_fails ... FAILED
test needs_a_gpu ... ignored, no GPU on this machine (0 found)
test not_judged_by_the_second - should panic ... FAILED
test oven_left_unfinished ... FAILED
test three_expectations_fail ... FAILED
test throws_with_fails ... FAILED

failures:

---- cells_in_scope stdout ----

thread 'cells_in_scope' (TID) panicked at suite_checks.cpp:136:9:
assertion `left <= right` failed
  left: 6
 right: 4
  with: landblock 7 at cell 3,-1
  with: cell.x := 3, slope := 6
note: run with `BACKTRACE=1` environment variable to display a backtrace

thread 'cells_in_scope' (TID) panicked at suite_checks.cpp:138:5:
assertion `left == right` failed
  left: cell 3,-1
 right: cell 3,1

---- fails_then_skips stdout ----

thread 'fails_then_skips' (TID) panicked at suite_checks.cpp:150:5:
assertion `left == right` failed
  left: 1
 right: 2

---- matchers_fail stdout ----

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:114:5:
assertion `value matches` failed
   value: "landblock-12"
expected: contains "cell"

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:115:5:
assertion `value matches` failed: row 2
   value: [4, 5, 7]
expected: has elements [4, 5, 6]
     why: element 2 is 7, not 6

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:116:5:
assertion `value matches` failed
   value: [4, 5, 7]
expected: has size 3 and contains the element 6
     why: the part that fails: contains the element 6

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:117:5:
assertion `value matches` failed
   value: 1.0000002
expected: is within 1 ULP of 1.0
     why: it is 2 ULPs away

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:118:5:
assertion `value matches` failed
   value: 103.0
expected: is within a fraction 0.01 of 100.0
     why: the difference is 3.0, more than 1.0

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:119:5:
assertion `value matches` failed
   value: 7
expected: is even
     why: it leaves 1

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:120:5:
assertion `value matches` failed
   value: [4, 5, 7]
expected: has 3 elements where
element #0 is equal to 4,
element #1 is > 5,
element #2 is equal to 7
     why: whose element #1 doesn't match

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:121:5:
invalid regular expression "cell-(12": Mismatched '(' and ')' in regular expression

thread 'matchers_fail' (TID) panicked at suite_checks.cpp:122:5:
assertion `value matches` failed
   value: "cell"
expected: not (starts with "ce")

---- near_fails stdout ----

thread 'near_fails' (TID) panicked at suite_checks.cpp:106:5:
assertion `|left - right| <= tolerance` failed: cell 3
      left: 12.53
     right: 12.5
 tolerance: 0.025
difference: 0.02999999999999936

thread 'near_fails' (TID) panicked at suite_checks.cpp:107:5:
invalid tolerance -0.5: it must be a number of at least 0

thread 'near_fails' (TID) panicked at suite_checks.cpp:108:5:
assertion `|left - right| <= tolerance` failed
      left: 7
     right: 3
 tolerance: 2
difference: 4

---- not_judged_by_the_second stdout ----

thread 'not_judged_by_the_second' (TID) panicked at suite_checks.cpp:101:5:
assertion `left == right` failed
  left: 2
 right: 3

thread 'not_judged_by_the_second' (TID) panicked at suite_checks.cpp:102:5:
assertion `left == right` failed
  left: 4
 right: 3
note: panic did not contain expected string
      panic message: "assertion `left == right` failed\n  left: 2\n right: 3"
 expected substring: "left: 4"
---- oven_left_unfinished stdout ----

thread 'oven_left_unfinished' (TID) panicked at suite_checks.cpp:156:1:
Actual function call count doesn't match EXPECT_CALL(oven, bake(testing::_))...
         Expected: to be called 3 times
           Actual: called once - unsatisfied and active

---- three_expectations_fail stdout ----

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:90:5:
assertion `left == right` failed
  left: 2
 right: 3

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:91:5:
assertion failed: heights[0] == 5

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:92:5:
assertion `left != right` failed: cell 1
  left: 5
 right: 5

---- throws_with_fails stdout ----

thread 'throws_with_fails' (TID) panicked at suite_checks.cpp:126:5:
assertion `bake(-2) throws std::out_of_range with a matching message` failed
  thrown: std::out_of_range("cell -2 is outside the landblock")
expected: contains "inside"

thread 'throws_with_fails' (TID) panicked at suite_checks.cpp:127:5:
assertion `bake(-2) throws std::invalid_argument with a matching message` failed
  thrown: std::out_of_range("cell -2 is outside the landblock")
expected: contains "outside"

thread 'throws_with_fails' (TID) panicked at suite_checks.cpp:128:5:
assertion `bake(3) throws std::out_of_range with a matching message` failed
  thrown: nothing
expected: starts with "cell"


failures:
    cells_in_scope
    fails_then_skips
    matchers_fail
    near_fails
    not_judged_by_the_second
    oven_left_unfinished
    three_expectations_fail
    throws_with_fails

test result: FAILED. 2 passed; 8 failed; 1 ignored; 0 measured; 0 filtered out; finished in 0.00s

]=])
expect_text("the default report" "${expected}")

# Alone, the check of three failed expectations is the run's first failure: its three notices
# in order, the hint once, after the first.
run_suite("${program}" --exact three_expectations_fail --color never)
expect_run("three failed expectations alone")
set(expected [=[

running 1 test
test three_expectations_fail ... FAILED

failures:

---- three_expectations_fail stdout ----

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:90:5:
assertion `left == right` failed
  left: 2
 right: 3
note: run with `BACKTRACE=1` environment variable to display a backtrace

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:91:5:
assertion failed: heights[0] == 5

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:92:5:
assertion `left != right` failed: cell 1
  left: 5
 right: 5


failures:
    three_expectations_fail

test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 10 filtered out; finished in 0.00s

]=])
expect_text("three failed expectations alone" "${expected}")

# The terse report: a letter or the failed check's name for each, `i` for the skipped one.
run_suite("${program}" --test-threads 1 --color never -q)
expect_run("the terse report")
string(FIND "${out}" "\nfailures:\n" end)
string(SUBSTRING "${out}" 0 ${end} progress)
set(expected [=[

running 11 tests
cells_in_scope --- FAILED
. 2/11
fails_then_skips --- FAILED
. 4/11
matchers_fail --- FAILED
near_fails --- FAILED
i 7/11
not_judged_by_the_second --- FAILED
oven_left_unfinished --- FAILED
three_expectations_fail --- FAILED
throws_with_fails --- FAILED
]=])
if(NOT progress STREQUAL expected)
  message(FATAL_ERROR "the terse report:\n${out}\nexpected to begin:\n${expected}")
endif()
expect_match("the terse report"
  "\ntest result: FAILED\\. 2 passed; 8 failed; 1 ignored; 0 measured; 0 filtered out;" "${out}")

# JSON lines, from standard output or from a file: each check's end, with its message where the
# event has one; three failed expectations' notices in order, the first with the run's hint.
set(results
  "cells_in_scope|failed|"
  "every_kind_holds|ok|"
  "fails_then_skips|failed|"
  "judged_by_the_first|ok|"
  "matchers_fail|failed|"
  "near_fails|failed|"
  "needs_a_gpu|ignored|no GPU on this machine (0 found)"
  "not_judged_by_the_second|failed|panic did not contain expected string\n      panic message: \"assertion `left == right` failed\\n  left: 2\\n right: 3\"\n expected substring: \"left: 4\""
  "oven_left_unfinished|failed|"
  "three_expectations_fail|failed|"
  "throws_with_fails|failed|")
set(three_notices [=[

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:90:5:
assertion `left == right` failed
  left: 2
 right: 3

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:91:5:
assertion failed: heights[0] == 5

thread 'three_expectations_fail' (TID) panicked at suite_checks.cpp:92:5:
assertion `left != right` failed: cell 1
  left: 5
 right: 5
]=])
function(expect_json_events what text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(finished)
  foreach(line IN LISTS lines)
    string(JSON type ERROR_VARIABLE json_error GET "${line}" type)
    if(json_error)
      message(FATAL_ERROR "${what}: not one JSON value: ${line}\n${json_error}")
    endif()
    string(JSON event GET "${line}" event)
    if(type STREQUAL "test" AND NOT event STREQUAL "started")
      string(JSON name GET "${line}" name)
      string(JSON message ERROR_VARIABLE no_message GET "${line}" message)
      if(no_message)
        set(message "")
      endif()
      list(APPEND finished "${name}|${event}|${message}")
      if(name STREQUAL "three_expectations_fail")
        string(JSON stdout GET "${line}" stdout)
        string(REGEX REPLACE "' \\([0-9]+\\) panicked" "' (TID) panicked" stdout "${stdout}")
        set(three "${stdout}")
      endif()
    elseif(type STREQUAL "suite" AND NOT event STREQUAL "started")
      string(JSON passed GET "${line}" passed)
      string(JSON failed GET "${line}" failed)
      string(JSON ignored GET "${line}" ignored)
      set(totals "${passed} ${failed} ${ignored}")
    endif()
  endforeach()
  if(NOT finished STREQUAL results)
    string(REPLACE ";" "\n" finished "${finished}")
    string(REPLACE ";" "\n" results "${results}")
    message(FATAL_ERROR "${what}: the checks ended\n${finished}\nexpected:\n${results}")
  endif()
  if(NOT totals STREQUAL "2 8 1")
    message(FATAL_ERROR "${what}: the suite's totals are ${totals}, not 2 8 1")
  endif()
  if(NOT three STREQUAL "${ARGN}")
    message(FATAL_ERROR "${what}: three_expectations_fail's output:\n${three}\nexpected:\n${ARGN}")
  endif()
endfunction()
run_suite("${program}" --test-threads 1 -Z unstable-options --format json)
expect_run("the JSON report")
expect_json_events("the JSON report" "${out}" "${three_notices}")

# The JUnit document: valid, the skipped check only counted.
run_suite("${program}" --test-threads 1 -Z unstable-options --format junit)
expect_run("the JUnit report")
file(WRITE "${WORK_DIR}/report.xml" "${out}")
run_step("the JUnit report against its schema" "${XMLLINT}" --noout --schema "${XSD}"
  "${WORK_DIR}/report.xml")
expect_match("the JUnit report" " failures=\"8\" tests=\"11\" skipped=\"1\" " "${out}")
if(out MATCHES "needs_a_gpu")
  message(FATAL_ERROR "the JUnit report shows the skipped check:\n${out}")
endif()

# Both report files at once: each failure's message is its first notice's (scopes included), the
# skip's reason is the skipped element's.
set(junit "${WORK_DIR}/results.xml")
set(json "${WORK_DIR}/events.jsonl")
run_suite("XML_OUTPUT_FILE=${junit}" "TARNWICK_JSON_FILE=${json}" "${program}" --test-threads 1)
expect_run("the report files")
expect_match("the report files"
  "\ntest result: FAILED\\. 2 passed; 8 failed; 1 ignored; 0 measured; 0 filtered out;" "${out}")
run_step("the JUnit file against its schema" "${XMLLINT}" --noout --schema "${XSD}" "${junit}")
file(READ "${junit}" xml)
string(REGEX REPLACE " time=\"[0-9.]+\"" "" xml "${xml}")
foreach(piece IN ITEMS
    [=[<testcase name="three_expectations_fail" classname="program"><failure message="assertion `left == right` failed&#10;  left: 2&#10; right: 3" type="assert">]=]
    [=[<testcase name="cells_in_scope" classname="program"><failure message="assertion `left &lt;= right` failed&#10;  left: 6&#10; right: 4&#10;  with: landblock 7 at cell 3,-1&#10;  with: cell.x := 3, slope := 6" type="assert">]=]
    [=[<testcase name="fails_then_skips" classname="program"><failure message="assertion `left == right` failed&#10;  left: 1&#10; right: 2" type="assert">]=]
    [=[<testcase name="needs_a_gpu" classname="program"><skipped message="no GPU on this machine (0 found)"/>]=]
    [=[<testcase name="oven_left_unfinished" classname="program"><failure message="Actual function call count doesn't match EXPECT_CALL(oven, bake(testing::_))...&#10;         Expected: to be called 3 times&#10;           Actual: called once - unsatisfied and active" type="assert">]=]
    [=[<testcase name="every_kind_holds" classname="program"/>]=]
    [=[<testcase name="judged_by_the_first" classname="program"/>]=])
  string(FIND "${xml}" "${piece}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the JUnit file lacks '${piece}':\n${xml}")
  endif()
endforeach()
file(READ "${json}" events)
expect_json_events("the JSON file" "${events}" "${three_notices}")

# Through CTest, each check its own test: the skipped one Skipped, the failing ones failed.
execute_process(COMMAND "${CTEST}" --test-dir "${build}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
set(output "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "CTest passed the suite:\n${output}")
endif()
foreach(entry IN LISTS results)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 event)
  set(ctest_status Failed)
  if(event STREQUAL "ok")
    set(ctest_status Passed)
  elseif(event STREQUAL "ignored")
    set(ctest_status Skipped)
  endif()
  expect_ctest_status("${output}" "suite/${name}" ${ctest_status})
endforeach()
if(NOT output MATCHES " 8 tests failed out of 11\n")
  message(FATAL_ERROR "CTest ran other than 11 tests, 8 failed:\n${output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
