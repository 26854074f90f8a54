# tarnwick_discover_checks(<target> [PREFIX <text>] [SOURCE_DIR <dir>]
#                          [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#                          [PROPERTIES <name> <value>...])
#
# Registers every check of a program built on the tarnwick runner as a CTest test of its own.
# The program is asked for its checks (its JSON listing); each becomes a test that runs
# `<program> --exact --color never -- <name>`, so `ctest -R <part of a name>` runs single checks
# and `ctest -j N` runs them in parallel. When is set by DISCOVERY_MODE (default POST_BUILD, or
# the variable TARNWICK_DISCOVERY_MODE when set):
# - POST_BUILD asks after each build of <target>;
# - PRE_TEST asks when CTest reads the tests, and again only once the program is newer than the
#   list it gave, so a build never runs the program: for programs that cannot run where they are
#   built, or that must not run then.
# Through the target's CROSSCOMPILING_EMULATOR, when it has one, both the listing and each test
# run under the emulator. Each test:
# - passes only when the program ends with status 0, so that a check that failed, or a process
#   that fails after a passing report (a sanitizer's leak check, a destructor that ends it with
#   another status, a signal), fails, with the program's own output in CTest's;
# - is skipped when the report shows exactly its check ignored;
# - fails when the program ran no check at all (a check renamed since the listing);
# - runs with TEST_TOTAL_SHARDS, TEST_SHARD_INDEX, TEST_SHARD_STATUS_FILE, TESTBRIDGE_TEST_ONLY
#   and TEST_PREMATURE_EXIT_FILE unset, since a share of one check may be none and a test
#   harness's filter is not the test's;
# - carries the position of the check's name, "<source path>:<line>", as DEF_SOURCE_LINE and as
#   the test's definition place, which `ctest --show-only=json-v1` gives as the test's
#   "backtrace" (file and line) and IDE test explorers jump to; a relative source path is taken
#   from SOURCE_DIR (default: the top-level source directory).
# Call it in the directory that defines <target>, with testing enabled there: CMake attaches build
# steps to a target only in its own directory. PROPERTIES values are single items, not lists; an
# ENVIRONMENT_MODIFICATION given there applies after the unsetting of the variables above,
# any other property given there replaces the discovery's own. With a multi-configuration
# generator, POST_BUILD lists the program of the configuration built last, and PRE_TEST the one
# of the configuration CTest runs.
function(tarnwick_discover_checks target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;SOURCE_DIR;DISCOVERY_MODE" "PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarnwick_discover_checks: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCE_DIR)
    set(arg_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(DEFINED TARNWICK_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE "${TARNWICK_DISCOVERY_MODE}")
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "tarnwick_discover_checks: DISCOVERY_MODE is `${arg_DISCOVERY_MODE}`, "
      "should be POST_BUILD or PRE_TEST")
  endif()
  # Found beside this file, from whichever directory the function is called.
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TarnwickDiscoverChecksScript.cmake")
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks_include.cmake")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(program "$<TARGET_FILE:${target}>")
  set(emulator "$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>")

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND}
        -D "PROGRAM=${program}"
        -D "EMULATOR=${emulator}"
        -D "OUTPUT=${listed}"
        -D "PREFIX=${arg_PREFIX}"
        -D "PROPERTIES=${arg_PROPERTIES}"
        -D "SOURCE_DIR=${arg_SOURCE_DIR}"
        -P "${script}"
      BYPRODUCTS "${listed}"
      VERBATIM)
    # CTest reads this at test time; before the first build there is nothing to include.
    file(WRITE "${include_file}"
      "if(EXISTS \"${listed}\")\n  include(\"${listed}\")\nelse()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  else()
    # Bracket arguments, so that no character of a path or property needs escaping in the file
    # CTest reads.
    string(JOIN "\n" content
      "set(program [==[${program}]==])"
      "set(listed [==[${listed}]==])"
      "if(NOT EXISTS \"\${program}\")"
      "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])"
      "  return()"
      "endif()"
      "if(NOT EXISTS \"\${listed}\" OR \"\${program}\" IS_NEWER_THAN \"\${listed}\")"
      "  execute_process(COMMAND [==[${CMAKE_COMMAND}]==]"
      "      -D \"PROGRAM=\${program}\""
      "      -D [==[EMULATOR=${emulator}]==]"
      "      -D \"OUTPUT=\${listed}\""
      "      -D [==[PREFIX=${arg_PREFIX}]==]"
      "      -D [==[PROPERTIES=${arg_PROPERTIES}]==]"
      "      -D [==[SOURCE_DIR=${arg_SOURCE_DIR}]==]"
      "      -P [==[${script}]==]"
      "    RESULT_VARIABLE status ERROR_VARIABLE errors)"
      "  if(NOT status EQUAL 0)"
      "    file(REMOVE \"\${listed}\")"
      "    message(WARNING \"discovering the checks of \${program} failed:\\n\${errors}\")"
      "    add_test([==[${target}_NOT_DISCOVERED]==] [==[${target}_NOT_DISCOVERED]==])"
      "    return()"
      "  endif()"
      "endif()"
      "include(\"\${listed}\")"
      "")
    if(multi_config)
      # One list per configuration, and CTest includes the one it runs.
      string(REPLACE "${listed}" "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks-$<CONFIG>.cmake"
        content "${content}")
      set(per_config "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks_include")
      file(GENERATE OUTPUT "${per_config}-$<CONFIG>.cmake" CONTENT "${content}")
      file(WRITE "${include_file}"
        "include(\"${per_config}-\${CTEST_CONFIGURATION_TYPE}.cmake\" OPTIONAL)\n")
    else()
      file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
