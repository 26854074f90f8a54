# Installs the current build into a fresh prefix, builds threads_adopter/ against it with the
# compiler, flags and kind of link under test, and runs it: every thread its checks start must
# print into the starting check's capture, and a failed assertion in a thread must not end the
# run.
#
# Variables: SANITIZE (optional), BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, BUILD_TYPE,
# ADOPTER_SOURCE, ADOPTER_FLAGS (optional, compile and link flags such as -flto),
# ADOPTER_STATIC (ON for a fully static program).

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(adopter_build "${WORK_DIR}/adopter")

run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(flags "${ADOPTER_FLAGS}")
if(SANITIZE)
  string(APPEND flags " -fsanitize=${SANITIZE}")
endif()
run_step("configuring the adopter" "${CMAKE_COMMAND}"
  -S "${ADOPTER_SOURCE}" -B "${adopter_build}" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_CXX_FLAGS=${flags}"
  "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
  "-DADOPTER_STATIC=${ADOPTER_STATIC}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
expect_match("configuring the adopter"
  "trying a check's std::thread and std::cout - captured" "${step_output}")
run_step("building the adopter" "${CMAKE_COMMAND}" --build "${adopter_build}")

execute_process(COMMAND "${adopter_build}/thread_checks" --show-output --test-threads 1
    --color never
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
# A failed assertion on a thread fails at most its check; a run that aborts is the fault.
if(NOT (status EQUAL 0 OR status EQUAL 101) OR NOT err STREQUAL "")
  message(FATAL_ERROR "the adopter's run ended with '${status}':\n${out}\nstandard error:\n${err}")
endif()
expect_match("the adopter's run" "\ntest result: (ok|FAILED)\\. " "${out}")
foreach(block IN ITEMS
    "---- std_thread_prints stdout ----\nbefore\nin the std::thread\nafter\n\n"
    "---- pthread_prints stdout ----\nin the pthread\n\n"
    "---- nested_threads_print stdout ----\nouter\ninner\n\n"
    "---- thread_assertion_fails stdout ----\nthe thread asserts\n")
  string(FIND "${out}" "\n${block}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not captured as expected:\n${block}\nin the report:\n${out}")
  endif()
endforeach()
expect_match("the thread's failure notice"
  "\n---- thread_assertion_fails stdout ----\nthe thread asserts\n\nthread [^\n]* panicked at [^\n]*\nassertion `left == right` failed\n"
  "${out}")

file(REMOVE_RECURSE "${WORK_DIR}")
