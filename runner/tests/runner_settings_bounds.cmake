# tarnwick_runner_settings() takes a hard time limit and a retry count up to the runner's own
# bounds, and refuses beyond them at configure time, quoting the value; a child process per check
# is asked for under its name or its older spelling, and is off otherwise. Each case configures a
# project of one custom target and looks at what the function generated or said.
# Run with -D MODULE=<TarnwickRunnerSettings.cmake> -D WORK=<scratch directory>.
set(cases
  "CHILD_PROCESS_PER_CHECK|.abort_on_failure = true"
  "ABORT_ON_FAILURE|.abort_on_failure = true"
  "ABORT_ON_FAILURE CHILD_PROCESS_PER_CHECK|.abort_on_failure = true"
  "REUSED_WORKERS|.abort_on_failure = false"
  "HARD_TIME_LIMIT 3153600000s|.hard_time_limit_ms = 3153600000000ULL"
  "HARD_TIME_LIMIT 3153600000000ms|.hard_time_limit_ms = 3153600000000ULL"
  "HARD_TIME_LIMIT 007s|.hard_time_limit_ms = 7000ULL"
  "HARD_TIME_LIMIT 3153600001s|invalid value \"3153600001s\" for HARD_TIME_LIMIT"
  "HARD_TIME_LIMIT 3153600000001ms|invalid value \"3153600000001ms\" for HARD_TIME_LIMIT"
  "HARD_TIME_LIMIT 9223372036854775808|invalid value \"9223372036854775808\" for HARD_TIME_LIMIT"
  "HARD_TIME_LIMIT 1.5s|invalid value \"1.5s\" for HARD_TIME_LIMIT"
  "RETRIES 100|.retries = 100U"
  "RETRIES 101|invalid value \"101\" for RETRIES: expected a whole number of runs from 0 to 100"
  "RETRIES 4294967296|invalid value \"4294967296\" for RETRIES"
)
file(WRITE ${WORK}/CMakeLists.txt [[
cmake_minimum_required(VERSION 3.25)
project(bounds NONE)
include(${MODULE})
add_custom_target(checks)
tarnwick_runner_settings(checks ${SETTINGS})
file(READ ${CMAKE_CURRENT_BINARY_DIR}/checks_runner_settings.cpp generated)
message(STATUS "${generated}")
]])
set(failed 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} given)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 expected)
  string(REPLACE " " ";" parts "${given}")
  file(REMOVE_RECURSE ${WORK}/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK} -B ${WORK}/build -D MODULE=${MODULE}
      "-DSETTINGS=${parts}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  # CMake wraps the lines of an error message; the words are what counts.
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  string(FIND "${said}" "${expected}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${parts}: expected \"${expected}\" in:\n${out}${err}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "tarnwick_runner_settings() generated or said something other than expected")
endif()
