# Installs the current build into a fresh prefix, builds mock_adopter/ against the GoogleMock
# component of the installed package, and runs it: each mock's failure and each GoogleMock
# matcher's mismatch fails its check with the text the guide shows, and nothing of GoogleTest's
# own runner is printed.
#
# Variables: SANITIZE (optional), BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, BUILD_TYPE,
# ADOPTER_SOURCE.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
build_against_install("the mock adopter" "${ADOPTER_SOURCE}" "${WORK_DIR}/adopter"
  "${WORK_DIR}/prefix")

execute_process(COMMAND "${WORK_DIR}/adopter/my_checks" --test-threads 1 --color never
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REGEX REPLACE "' \\([0-9]+\\) panicked" "' (TID) panicked" out "${out}")
string(REGEX REPLACE "finished in [0-9.]+s" "finished in 0.00s" out "${out}")
set(expected [=[

running 3 tests
test baked_cells_in_order ... FAILED
test bakes_every_cell ... FAILED
test bakes_three_cells ... ok

failures:

---- baked_cells_in_order stdout ----

thread 'baked_cells_in_order' (TID) panicked at my_checks.cpp:43:5:
assertion `value matches` failed
   value: [0, 1]
expected: has 2 elements where
element #0 is equal to 0,
element #1 is > 1
     why: whose element #1 doesn't match
note: run with `BACKTRACE=1` environment variable to display a backtrace

---- bakes_every_cell stdout ----

thread 'bakes_every_cell' (TID) panicked at my_checks.cpp:37:1:
Actual function call count doesn't match EXPECT_CALL(oven, bake(testing::_))...
         Expected: to be called 3 times
           Actual: called twice - unsatisfied and active


failures:
    baked_cells_in_order
    bakes_every_cell

test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s

]=])
if(NOT status EQUAL 101 OR NOT err STREQUAL "" OR NOT out STREQUAL expected)
  message(FATAL_ERROR "the mock adopter's run ended with ${status}:\n${out}\n"
    "standard error:\n${err}\nexpected:\n${expected}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
