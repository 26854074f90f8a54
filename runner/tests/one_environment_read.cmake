# Fails when the runner reads the environment anywhere but where it is read once. Only the view
# in base/environment.cpp touches the C library's environment; only the entry (run/run.cpp) hands
# the process's own view to the parse, which reads every variable the run acts on; and only the
# first failure notice (failure/trace_mode.cpp) asks the view on its own, for BACKTRACE.
cmake_minimum_required(VERSION 3.25)
set(allowed_c_library "base/environment.cpp")
set(allowed_process_view "run/run.cpp" "failure/trace_mode.cpp")
file(GLOB_RECURSE sources RELATIVE ${RUNNER_DIR}
  ${RUNNER_DIR}/src/*.cpp ${RUNNER_DIR}/src/*.hpp ${RUNNER_DIR}/include/*.hpp
  ${RUNNER_DIR}/main/*.cpp ${RUNNER_DIR}/interposer/*.cpp)
set(faults "")
foreach(source ${sources})
  file(READ ${RUNNER_DIR}/${source} text)
  string(REGEX REPLACE "^(src|include|main|interposer)/" "" name ${source})
  string(REGEX MATCHALL "getenv|[^A-Za-z0-9_]environ[^A-Za-z0-9_]" c_library "${text}")
  if(c_library AND NOT name IN_LIST allowed_c_library)
    string(APPEND faults "  ${source} reads the C library's environment\n")
  endif()
  string(REGEX MATCHALL "Environment::process\\(\\)" process_view "${text}")
  list(LENGTH process_view views)
  if(views GREATER 0 AND NOT name IN_LIST allowed_process_view)
    string(APPEND faults "  ${source} reads the process's environment\n")
  elseif(views GREATER 1)
    string(APPEND faults "  ${source} reads the process's environment ${views} times\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "The environment is read beside the parse:\n${faults}")
endif()
