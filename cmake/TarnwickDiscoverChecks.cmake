# tarnwick_discover_checks(<target> [PREFIX <text>] [PROPERTIES <name> <value>...])
#
# Registers every check of a program built on the tarnwick runner as a CTest test of its own.
# After each build of <target> the program is asked for its checks (its terse listing, one
# "<name>: test" line per check); each becomes a test that runs `<program> --exact -- <name>`,
# so `ctest -R <part of a name>` runs single checks and `ctest -j N` runs them in parallel.
# Call it in the directory that defines <target>, with testing enabled there: CMake attaches build
# steps to a target only in its own directory. PROPERTIES values are single items, not lists.
function(tarnwick_discover_checks target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "PROPERTIES")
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
      -P "${script}"
    BYPRODUCTS "${listed}"
    VERBATIM)
  # CTest reads this at test time; before the first build there is nothing to include.
  file(WRITE "${include_file}"
    "if(EXISTS \"${listed}\")\n  include(\"${listed}\")\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
