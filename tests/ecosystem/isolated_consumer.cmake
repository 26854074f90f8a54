# Installs the current build into a fresh prefix, builds isolated_consumer/ against it (each check
# in a child process of its own) and runs it in every report format, with --fail-fast again and
# again, and in process with a hard time limit.
#
# Variables: SANITIZE (optional), BUILD_DIR, CONSUMER_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER,
# BUILD_TYPE, XSD (the JUnit schema), XMLLINT.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)
# Empty list elements (the expectations below have some) and IN_LIST, as a project of today.
cmake_policy(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/isolated")
set(program "${build}/isolated")

build_against_install("the isolated consumer" "${CONSUMER_SOURCE}" "${build}" "${prefix}")

# Runs the program with a hard limit for the check that hangs, the unstable options allowed and
# the caller's runner variables cleared; sets out, err and status.
macro(run_isolated)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=TEST_THREADS --unset=TEST_NOCAPTURE
      --unset=TEST_SHUFFLE --unset=BACKTRACE --unset=TEST_INVOKE ALLOW_UNSTABLE=1
      TARNWICK_HARD_TIME_LIMIT=2s "${program}" ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
endmacro()

macro(expect_status what expected)
  if(NOT status EQUAL ${expected})
    message(FATAL_ERROR "${what}: status ${status}, not ${expected}:\n${out}\n${err}")
  endif()
endmacro()

# Each check with what it must get, as the pretty report writes its line and the JSON report its
# event and message.
# A sanitizer runtime catches the fault itself and ends the child with a status of its own.
if(SANITIZE)
  set(segfault_reason "got unexpected return code [0-9]+")
else()
  set(segfault_reason "child process exited with signal 11")
endif()
set(results
  "aborts|FAILED|failed|"
  "exits_zero|FAILED|failed|got unexpected return code 0"
  "fails_an_assertion|FAILED|failed|"
  "hangs|FAILED|failed|ended at its hard time limit of 2s"
  "passes|ok|ok|"
  "prints_through_a_started_process|ok|ok|"
  "prints_through_printf|ok|ok|"
  "prints_through_write|ok|ok|"
  "segfaults|FAILED|failed|${segfault_reason}"
  "throws|FAILED|failed|")
set(summary "4 passed; 6 failed; 0 ignored; 0 measured; 0 filtered out")

run_isolated(--test-threads 4 --show-output)
expect_status("pretty" 101)
foreach(entry IN LISTS results)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 word)
  expect_match("pretty" "\ntest ${name} \\.\\.\\. ${word}\n" "${out}")
endforeach()
expect_match("pretty" "test result: FAILED\\. ${summary};" "${out}")
foreach(printer IN ITEMS "printf|from printf" "write|from write"
    "a_started_process|from a started process")
  string(REPLACE "|" ";" fields "${printer}")
  list(GET fields 0 how)
  list(GET fields 1 text)
  expect_match("pretty" "---- prints_through_${how} stdout ----\n${text}\n---- prints_through_${how} stderr ----\n\n" "${out}")
endforeach()

run_isolated(-Z unstable-options --format terse --test-threads 4)
expect_status("terse" 101)
expect_match("terse" "test result: FAILED\\. ${summary};" "${out}")

run_isolated(-Z unstable-options --format json --test-threads 4)
expect_status("json" 101)
string(REPLACE "\n" ";" lines "${out}")
set(finished)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(JSON type ERROR_VARIABLE json_error GET "${line}" type)
  if(json_error)
    message(FATAL_ERROR "json: not one JSON value: ${line}\n${json_error}")
  endif()
  string(JSON event GET "${line}" event)
  if(type STREQUAL "test" AND NOT event STREQUAL "started")
    string(JSON name GET "${line}" name)
    string(JSON message ERROR_VARIABLE no_message GET "${line}" message)
    if(no_message)
      set(message "")
    endif()
    list(APPEND finished "${name}|${event}|${message}")
  endif()
endforeach()
foreach(entry IN LISTS results)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 2 event)
  list(GET fields 3 message)
  # The expected message is a pattern (the sanitizers' fault status varies); the rest is exact.
  set(found ${finished})
  list(FILTER found INCLUDE REGEX "^${name}\\|${event}\\|${message}$")
  if(NOT found)
    message(FATAL_ERROR "json: no `${name}|${event}|${message}` among ${finished}")
  endif()
endforeach()

run_isolated(-Z unstable-options --format junit --test-threads 4)
expect_status("junit" 101)
file(WRITE "${WORK_DIR}/report.xml" "${out}")
run_step("junit against its schema" "${XMLLINT}" --noout --schema "${XSD}" "${WORK_DIR}/report.xml")

# One run for a CI server, crashes included: the terminal report, a JUnit file in which each
# child's standard error stands apart from its standard output, and JSON lines that all parse.
set(junit "${WORK_DIR}/results.xml")
set(json "${WORK_DIR}/events.jsonl")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=TEST_THREADS --unset=TEST_NOCAPTURE
    --unset=TEST_SHUFFLE --unset=BACKTRACE --unset=TEST_INVOKE TARNWICK_HARD_TIME_LIMIT=2s
    "XML_OUTPUT_FILE=${junit}" "TARNWICK_JSON_FILE=${json}" "${program}" --test-threads 4
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
expect_status("report files" 101)
expect_match("report files" "test result: FAILED\\. ${summary};" "${out}")
run_step("the JUnit file against its schema" "${XMLLINT}" --noout --schema "${XSD}" "${junit}")
file(READ "${junit}" xml)
string(REGEX MATCHALL "<testcase " cases "${xml}")
list(LENGTH cases count)
if(NOT count EQUAL 10)
  message(FATAL_ERROR "the JUnit file has ${count} testcase elements, not 10:\n${xml}")
endif()
expect_match("the JUnit file"
  "<testcase name=\"fails_an_assertion\" [^>]*><failure message=\"[^\"]+\" type=\"assert\">.*</failure><system-err><!\\[CDATA\\[" "${xml}")
if(xml MATCHES " stderr ----")
  message(FATAL_ERROR "the JUnit file holds the terminal report's stream heading:\n${xml}")
endif()
file(STRINGS "${json}" lines)
foreach(line IN LISTS lines)
  string(JSON type ERROR_VARIABLE json_error GET "${line}" type)
  if(json_error)
    message(FATAL_ERROR "the JSON file: not one JSON value: ${line}\n${json_error}")
  endif()
endforeach()

# --fail-fast gives the same results every time: one worker stops at the first check, two stop
# at the failure while the other child hangs, and that child is ended.
foreach(round RANGE 1 10)
  run_isolated(-Z unstable-options --fail-fast --test-threads 1)
  expect_status("fail-fast, one worker, round ${round}" 101)
  expect_match("fail-fast, one worker, round ${round}"
    "\nrunning 10 tests\ntest aborts \\.\\.\\. FAILED\n\nfailures:\n.*test result: FAILED\\. 0 passed; 1 failed;"
    "${out}")
  run_isolated(-Z unstable-options --fail-fast --test-threads 2 --exact fails_an_assertion hangs)
  expect_status("fail-fast, two workers, round ${round}" 101)
  expect_match("fail-fast, two workers, round ${round}"
    "\nrunning 2 tests\ntest fails_an_assertion \\.\\.\\. FAILED\n\nfailures:\n.*test result: FAILED\\. 0 passed; 1 failed;"
    "${out}")
endforeach()

# In process, the check that hangs ends the run at its limit with the report complete.
run_isolated(-Z unstable-options --force-run-in-process --test-threads 3 --exact passes
  fails_an_assertion hangs)
expect_status("in process" 101)
expect_match("in process" "\ntest hangs \\.\\.\\. FAILED\n" "${out}")
expect_match("in process" "---- hangs stdout ----\nnote: ended at its hard time limit of 2s\n" "${out}")
expect_match("in process" "\ntest result: FAILED\\. 1 passed; 2 failed;" "${out}")
