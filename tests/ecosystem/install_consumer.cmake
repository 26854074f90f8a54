# Installs the current build into a fresh prefix, checks what landed there, then configures,
# builds and runs a small project that finds the installed packages.
#
# Variables: SANITIZE (optional), BUILD_DIR, CONSUMER_SOURCE, WORK_DIR, CTEST, GENERATOR,
# CXX_COMPILER, BUILD_TYPE, BINDIR, LIBDIR, INCLUDEDIR, MANDIR, MAN_PAGE (the page in the source tree).

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer")

run_step("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(file IN ITEMS
    "${BINDIR}/diag_fellmoor"
    "${MANDIR}/man1/diag_fellmoor.1"
    "${INCLUDEDIR}/tarnwick/runner.hpp"
    "${INCLUDEDIR}/tarnwick/runner/version.hpp"
    "${INCLUDEDIR}/runner/run.hpp"
    "${INCLUDEDIR}/tarnwick_scenery_bake/scenery_bake.hpp"
    "${INCLUDEDIR}/tarnwick_common/math.hpp"
    "${LIBDIR}/libtarnwick_scenery_bake.a"
    "${LIBDIR}/libtarnwick_runner.a"
    "${LIBDIR}/libtarnwick_runner_main.a"
    "${LIBDIR}/cmake/tarnwick_common/tarnwick_common-config.cmake"
    "${LIBDIR}/cmake/tarnwick_scenery_bake/tarnwick_scenery_bake-config.cmake"
    "${LIBDIR}/cmake/tarnwick_runner/tarnwick_runner-config.cmake"
    "${LIBDIR}/cmake/tarnwick_runner/tarnwick_runner-config-version.cmake"
    "${LIBDIR}/cmake/tarnwick_runner/TarnwickDiscoverChecks.cmake")
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ "${MAN_PAGE}" page_in_source)
file(READ "${prefix}/${MANDIR}/man1/diag_fellmoor.1" page_installed)
if(NOT page_installed STREQUAL page_in_source)
  message(FATAL_ERROR "the installed manual page differs from ${MAN_PAGE}")
endif()

# The installed program runs from its new place.
run_step("installed diag_fellmoor" "${prefix}/${BINDIR}/diag_fellmoor")
expect_match("installed diag_fellmoor" "\ntest result: ok\\. 4 passed; 0 failed;" "${step_output}")

configure_against_install("the consumer" "${CONSUMER_SOURCE}" "${consumer_build}" "${prefix}")
foreach(package IN ITEMS tarnwick_common tarnwick_scenery_bake tarnwick_runner)
  file(STRINGS "${consumer_build}/CMakeCache.txt" found REGEX "^${package}_DIR:")
  expect_match("${package} location" "^${package}_DIR:PATH=${prefix}/" "${found}")
endforeach()

run_step("building the consumer" "${CMAKE_COMMAND}" --build "${consumer_build}")

execute_process(COMMAND "${consumer_build}/app"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "the consumer's program failed (${status}):\n${out}\n${err}")
endif()
expect_match("the consumer's report"
  "^\nrunning 1 test\ntest stable_id_names_the_landblock \\.\\.\\. ok\n\ntest result: ok\\. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in [0-9]+\\.[0-9][0-9]s\n\n$"
  "${out}")

# The installed discovery registered the program's one check with CTest, properties included.
run_step("the consumer's tests" "${CTEST}" --test-dir "${consumer_build}"
  --output-on-failure -L checks)
expect_match("the consumer's tests" "100% tests passed, 0 tests failed out of 1\n" "${step_output}")
expect_match("the consumer's tests" "app/stable_id_names_the_landblock \\.+ +Passed" "${step_output}")
run_step("the consumer's test properties" "${CTEST}" --test-dir "${consumer_build}"
  --show-only=json-v1)
string(JSON properties GET "${step_output}" tests 0 properties)
string(JSON count LENGTH "${properties}")
set(timeout "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${properties}" ${i} name)
  if(name STREQUAL "TIMEOUT")
    string(JSON timeout GET "${properties}" ${i} value)
  endif()
endforeach()
if(NOT timeout EQUAL 60)
  message(FATAL_ERROR "the consumer's check has TIMEOUT '${timeout}', not 60:\n${properties}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
