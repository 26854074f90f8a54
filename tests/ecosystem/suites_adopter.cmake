# Installs the current build into a fresh prefix, builds the suites_adopter/ project against it,
# and runs it in every report format, in process and with a child process per check: the results
# of fixtures, cases, namespaced checks, death checks and marked checks, a tear-down for every fixture that was set up, a
# JUnit file valid against the schema that groups checks by namespace, and CTest discovering
# every case by its name.
#
# Variables: SANITIZE (optional), BUILD_DIR, PROJECT_SOURCE, WORK_DIR, GENERATOR, CXX_COMPILER,
# BUILD_TYPE, XSD, XMLLINT, CTEST.

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
build_against_install("the suites project" "${PROJECT_SOURCE}" "${build}" "${prefix}")

# Fixture checks, fixture cases: 3 + 3 tear-downs, whatever ended the body.
set(tear_downs 6)
set(failing "network::port_is_unprivileged::http" "network::widths_hold_a_port::0"
  "terrain::heights::is_below::1" "terrain::heights::is_below::2" "terrain::peak_is_five"
  "terrain::throws_on_a_hole" "guards::exits_on_a_bad_config")
set(passing "network::knows_the_catalogue" "network::port_is_unprivileged::1"
  "network::widths_hold_a_port::1" "network::widths_hold_a_port::2"
  "terrain::has_three_heights" "terrain::heights::is_below::0" "stands_alone"
  "guards::aborts_on_a_bad_packet" "guards::binds_the_port" "guards::bakes_in_time")

foreach(program suite_checks suite_checks_isolated)
  foreach(format pretty terse json junit)
    set(trail "${WORK_DIR}/${program}_${format}.trail")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "SUITE_TRAIL=${trail}" ALLOW_UNSTABLE=1
        "${build}/${program}" -Z unstable-options --format ${format} --test-threads 8
      OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 101)
      message(FATAL_ERROR "${program} --format ${format} ended with ${status}:\n${out}\n${err}")
    endif()
    file(STRINGS "${trail}" lines)
    list(LENGTH lines count)
    if(NOT count EQUAL tear_downs)
      message(FATAL_ERROR "${program} --format ${format}: ${count} tear-downs, not ${tear_downs}")
    endif()
    if(format STREQUAL "pretty")
      foreach(name IN LISTS failing)
        expect_match("${program}: ${name} fails" "\ntest ${name} \\.\\.\\. FAILED\n" "${out}")
      endforeach()
      foreach(name IN LISTS passing)
        expect_match("${program}: ${name} passes" "\ntest ${name} \\.\\.\\. ok\n" "${out}")
      endforeach()
      expect_match("${program}: which case failed" "\ncase: 4\n" "${out}")
      expect_match("${program}: which type failed" "\ncase: std::uint8_t\n" "${out}")
      expect_match("${program}: the summary"
        "test result: FAILED\\. 10 passed; 7 failed; 0 ignored" "${out}")
    elseif(format STREQUAL "junit")
      file(WRITE "${WORK_DIR}/${program}.xml" "${out}")
      run_step("validating ${program}'s JUnit report" "${XMLLINT}" --noout --schema "${XSD}"
        "${WORK_DIR}/${program}.xml")
      foreach(piece IN ITEMS
          "<testcase classname=\"terrain\" name=\"has_three_heights\""
          "<testcase classname=\"terrain::heights::is_below\" name=\"1\""
          "<testcase classname=\"network::port_is_unprivileged\" name=\"http\""
          "<testcase classname=\"program\" name=\"stands_alone\""
          "<testcase classname=\"guards\" name=\"exits_on_a_bad_config\" time=\"0\"><failure message=\"child process exited with status 3, expected exit status 2\"")
        string(FIND "${out}" "${piece}" found)
        if(found EQUAL -1)
          message(FATAL_ERROR "${program}'s JUnit report lacks '${piece}':\n${out}")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

# Every case is a test of its own, by its name.
execute_process(COMMAND "${CTEST}" --test-dir "${build}" -N
  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
foreach(name IN LISTS failing passing)
  string(REGEX REPLACE "([][^$.*+?()|\\\\])" "\\\\\\1" pattern "${name}")
  expect_match("CTest lists ${name}" "Test +#[0-9]+: ${pattern}\n" "${listed}")
endforeach()
expect_match("CTest's count" "Total Tests: 17\n" "${listed}")
execute_process(COMMAND "${CTEST}" --test-dir "${build}" -R "is_below"
  OUTPUT_VARIABLE output ERROR_VARIABLE err RESULT_VARIABLE status)
expect_ctest_status("${output}" "terrain::heights::is_below::0" Passed)
expect_ctest_status("${output}" "terrain::heights::is_below::2" Failed)

file(REMOVE_RECURSE "${WORK_DIR}")
