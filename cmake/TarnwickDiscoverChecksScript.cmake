# Run at build time by tarnwick_discover_checks: lists the program's checks and writes one
# add_test per check.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=TEST_TOTAL_SHARDS --unset=TEST_SHARD_INDEX
          --unset=TEST_SHARD_STATUS_FILE "${PROGRAM}" --list --format terse
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the checks of ${PROGRAM} failed (${status}):\n${errors}")
endif()

set(content "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.*): (test|benchmark)$")
    set(name "${CMAKE_MATCH_1}")
    set(test_name "${PREFIX}${name}")
    string(APPEND content
      "add_test([==[${test_name}]==] [==[${PROGRAM}]==] --exact -- [==[${name}]==])\n")
    if(PROPERTIES)
      string(APPEND content "set_tests_properties([==[${test_name}]==] PROPERTIES")
      foreach(item IN LISTS PROPERTIES)
        string(APPEND content " [==[${item}]==]")
      endforeach()
      string(APPEND content ")\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
