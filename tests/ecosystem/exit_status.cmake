# Installs the current build into a fresh prefix, builds the exit_status/ project against it in
# each discovery mode, and runs its checks through CTest: a check whose report passed fails its
# test when its process ends otherwise (a leak under AddressSanitizer, a destructor's _Exit(3)),
# a failed check shows its own failure, and an ignored one is skipped.
#
# Variables: SANITIZE (optional), BUILD_DIR, PROJECT_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER,
# BUILD_TYPE, CTEST.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# AddressSanitizer cannot share a program with ThreadSanitizer.
set(with_asan ON)
if(SANITIZE MATCHES "thread")
  set(with_asan OFF)
endif()

foreach(mode IN ITEMS POST_BUILD PRE_TEST)
  set(build "${WORK_DIR}/${mode}")
  configure_against_install("the project (${mode})" "${PROJECT_SOURCE}" "${build}" "${prefix}"
    "-DTARNWICK_DISCOVERY_MODE=${mode}" "-DWITH_ASAN=${with_asan}")
  run_step("building the project (${mode})" "${CMAKE_COMMAND}" --build "${build}")
  execute_process(COMMAND "${CTEST}" --test-dir "${build}" --output-on-failure
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(output "${out}${err}")
  if(status EQUAL 0)
    message(FATAL_ERROR "CTest passed the project (${mode}):\n${output}")
  endif()

  expect_ctest_status("${output}" "destructor/passes_before_the_destructor" Failed)
  set(tests 1)
  if(with_asan)
    expect_ctest_status("${output}" "leaky/leaks_a_cell" Failed)
    expect_ctest_status("${output}" "leaky/frees_its_cell" Passed)
    expect_ctest_status("${output}" "leaky/sums_fail_on_purpose" Failed)
    expect_ctest_status("${output}" "leaky/sweep_of_the_world" Skipped)
    set(tests 5)
    # CTest shows what failed: the sanitizer's report, and the check's own notice.
    foreach(piece IN ITEMS
        "ERROR: LeakSanitizer: detected memory leaks"
        "panicked at ${PROJECT_SOURCE}/leaky_checks.cpp:18:5:\nassertion `left == right` failed: adding 2 and 2\n  left: 4\n right: 5\n")
      string(FIND "${output}" "${piece}" found)
      if(found EQUAL -1)
        message(FATAL_ERROR "CTest's output (${mode}) lacks '${piece}':\n${output}")
      endif()
    endforeach()
  endif()
  if(output MATCHES "regular expression")
    message(FATAL_ERROR "CTest (${mode}) judged a test by a regular expression:\n${output}")
  endif()
  # Every check has its test, however it was found.
  if(NOT output MATCHES " tests failed out of ${tests}\n")
    message(FATAL_ERROR "CTest (${mode}) ran other than ${tests} tests:\n${output}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
