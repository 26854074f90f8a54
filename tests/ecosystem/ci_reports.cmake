# Installs the current build into a fresh prefix, builds the ci_reports/ project against it, and
# runs its checks once with both report files asked for: the terminal report, a JUnit file valid
# against the schema CI servers use, and a JSON-lines file whose every line parses, each showing
# the passed, failed, ignored and flaky checks.
#
# Variables: SANITIZE (optional), BUILD_DIR, PROJECT_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER,
# BUILD_TYPE, XSD (the JUnit schema), XMLLINT.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
set(junit "${WORK_DIR}/results.xml")
set(json "${WORK_DIR}/events.jsonl")

build_against_install("the CI project" "${PROJECT_SOURCE}" "${build}" "${prefix}")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env
    "XML_OUTPUT_FILE=${junit}" "TARNWICK_JSON_FILE=${json}" "FLAKY_MARKER=${WORK_DIR}/marker"
    "${build}/ci_checks"
  OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 101)
  message(FATAL_ERROR "the CI checks ended with ${status}, not 101:\n${report}\n${err}")
endif()

# The terminal report.
foreach(line IN ITEMS
    "\ntest passes ... ok\n"
    "\ntest fails ... FAILED\n"
    "\ntest is_ignored ... ignored, needs the whole world\n"
    "\ntest fails_first_time ... ok\n"
    "\nflaky:\n"
    "\ntest result: FAILED. 5 passed; 1 failed; 1 ignored; 0 measured; 0 filtered out; 1 flaky; ")
  string(FIND "${report}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the terminal report lacks '${line}':\n${report}")
  endif()
endforeach()

# The JUnit file: valid, one testcase per check, totals that agree.
run_step("validating the JUnit file" "${XMLLINT}" --noout --schema "${XSD}" "${junit}")
file(READ "${junit}" xml)
foreach(piece IN ITEMS
    "<testsuite name=\"ci_checks\" tests=\"7\" failures=\"1\" errors=\"0\" skipped=\"1\" time=\""
    "<testcase name=\"is_ignored\" classname=\"integration\" time=\""
    "<skipped message=\"needs the whole world\"/>"
    "<failure message=\"assertion `left == right` failed&#10;  left: 4&#10; right: 5\" type=\"assert\">"
    "<flakyFailure message=\"assertion failed: fd &lt; 0\" type=\"assert\">"
    " hostname=\"")
  string(FIND "${xml}" "${piece}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the JUnit file lacks '${piece}':\n${xml}")
  endif()
endforeach()
string(REGEX MATCHALL "<testcase " cases "${xml}")
list(LENGTH cases count)
if(NOT count EQUAL 7)
  message(FATAL_ERROR "the JUnit file has ${count} testcase elements, not 7:\n${xml}")
endif()
if(NOT xml MATCHES " timestamp=\"[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T")
  message(FATAL_ERROR "the JUnit suite has no timestamp:\n${xml}")
endif()

# The JSON-lines file: every line one JSON object; the flaky check and the run's end say so.
file(STRINGS "${json}" lines)
list(LENGTH lines count)
if(NOT count EQUAL 16)
  message(FATAL_ERROR "the JSON file has ${count} lines, not 16:\n${lines}")
endif()
set(flaky "")
foreach(line IN LISTS lines)
  string(JSON type ERROR_VARIABLE error GET "${line}" type)
  if(error)
    message(FATAL_ERROR "a line of the JSON file does not parse (${error}):\n${line}")
  endif()
  string(JSON name ERROR_VARIABLE missing GET "${line}" name)
  string(JSON is_flaky ERROR_VARIABLE no_flag GET "${line}" flaky)
  if(NOT no_flag)
    list(APPEND flaky "${type}:${name}:${is_flaky}")
  endif()
endforeach()
if(NOT flaky STREQUAL "test:fails_first_time:ON;suite:name-NOTFOUND:1")
  message(FATAL_ERROR "the JSON file's flaky marks: ${flaky}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
