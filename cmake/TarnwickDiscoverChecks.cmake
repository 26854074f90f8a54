# tarnwick_discover_checks(<target> [PREFIX <text>] [SOURCE_DIR <dir>]
#                          [PROPERTIES <name> <value>...])
#
# Registers every check of a program built on the tarnwick runner as a CTest test of its own.
# After each build of <target> the program is asked for its checks (its JSON listing); each
# becomes a test that runs `<program> --exact --color never -- <name>`, so `ctest -R <part of a
# name>` runs single checks and `ctest -j N` runs them in parallel. Each test:
# - passes only when the report shows exactly its check run and passed (1 passed, 0 failed,
#   0 ignored), so a renamed check, or a run of no check at all, fails;
# - is skipped when the report shows exactly its check ignored;
# - runs with TEST_TOTAL_SHARDS, TEST_SHARD_INDEX and TEST_SHARD_STATUS_FILE unset, since a
#   share of one check may be none;
# - carries DEF_SOURCE_LINE, "<source path>:<line>" of the check's name, which IDE test explorers
#   read; a relative source path is taken from SOURCE_DIR (default: the top-level source
#   directory).
# Call it in the directory that defines <target>, with testing enabled there: CMake attaches build
# steps to a target only in its own directory. PROPERTIES values are single items, not lists; an
# ENVIRONMENT_MODIFICATION given there applies after the unsetting of the sharding variables,
# any other property given there replaces the discovery's own.
function(tarnwick_discover_checks target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;SOURCE_DIR" "PROPERTIES")
  if(NOT arg_SOURCE_DIR)
    set(arg_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
  endif()
  # Found beside this file, from whichever directory the function is called.
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TarnwickDiscoverChecksScript.cmake")
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "PROGRAM=$<TARGET_FILE:${target}>"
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
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
