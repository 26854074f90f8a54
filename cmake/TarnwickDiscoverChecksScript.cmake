# Run by tarnwick_discover_checks, after a build or when CTest reads the tests: lists the
# program's checks and writes one add_test per check.
#
# Variables: PROGRAM, EMULATOR (a command and its arguments that run the program, or empty),
# OUTPUT (the file of add_test calls), PREFIX (of the test names), PROPERTIES (name value ...),
# SOURCE_DIR (against which relative source paths are taken).

# The sharding variables would make the program run a share of its checks, possibly none; a test
# harness's filter and premature-exit file belong to the harness that runs CTest, not to the
# program's own tests.
set(unset_args "")
set(unset_shards "")
foreach(variable TEST_TOTAL_SHARDS TEST_SHARD_INDEX TEST_SHARD_STATUS_FILE TESTBRIDGE_TEST_ONLY
    TEST_PREMATURE_EXIT_FILE)
  list(APPEND unset_args "--unset=${variable}")
  list(APPEND unset_shards "${variable}=unset:")
endforeach()

# The JSON listing carries each check's position as well as its name; it needs the unstable gate.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${unset_args} ALLOW_UNSTABLE=1
          ${EMULATOR} "${PROGRAM}" -Z unstable-options --list --format json
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the checks of ${PROGRAM} failed (${status}):\n${errors}")
endif()

# A text matched literally inside a CMake regular expression. A regular-expression property is
# a list, so a semicolon would split the expression in two: "." stands for it.
function(literal_pattern text out_var)
  string(REGEX REPLACE "([][^$.*+?()|\\\\])" "\\\\\\1" escaped "${text}")
  string(REPLACE ";" "." escaped "${escaped}")
  set(${out_var} "${escaped}" PARENT_SCOPE)
endfunction()

# Items written as bracket arguments, so that no character of a name needs escaping; several
# items in one argument form a list.
function(bracket items out_var)
  string(JOIN ";" joined ${items})
  set(${out_var} "[==[${joined}]==]" PARENT_SCOPE)
endfunction()

# The caller's properties, with its environment changes after the runner's own.
set(environment "${unset_shards}")
set(caller_properties "")
set(pending_name "")
foreach(item IN LISTS PROPERTIES)
  if(pending_name STREQUAL "")
    set(pending_name "${item}")
  elseif(pending_name STREQUAL "ENVIRONMENT_MODIFICATION")
    list(APPEND environment "${item}")
    set(pending_name "")
  else()
    bracket("${pending_name}" name_arg)
    bracket("${item}" value_arg)
    string(APPEND caller_properties " ${name_arg} ${value_arg}")
    set(pending_name "")
  endif()
endforeach()
bracket("${environment}" environment_arg)
# The emulator's words, then the program.
set(command_args "")
foreach(word IN LISTS EMULATOR ITEMS "${PROGRAM}")
  bracket("${word}" word_arg)
  string(APPEND command_args "${word_arg} ")
endforeach()

set(content "")
# Line by line rather than as a list: a name may hold a semicolon.
while(NOT listing STREQUAL "")
  string(FIND "${listing}" "\n" end)
  if(end EQUAL -1)
    set(line "${listing}")
    set(listing "")
  else()
    string(SUBSTRING "${listing}" 0 ${end} line)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${listing}" ${rest} -1 listing)
  endif()
  string(JSON event ERROR_VARIABLE not_json GET "${line}" event)
  if(not_json OR NOT event STREQUAL "discovered")
    continue()
  endif()
  string(JSON name GET "${line}" name)
  string(JSON source_path GET "${line}" source_path)
  string(JSON start_line GET "${line}" start_line)
  cmake_path(ABSOLUTE_PATH source_path BASE_DIRECTORY "${SOURCE_DIR}" NORMALIZE)

  # The test passes when the program ends with status 0, so that whatever fails the process
  # after a passing report (a sanitizer's leak check, a destructor that ends it otherwise) fails
  # the test, and a failed check shows its own notice. It is skipped only when the report shows
  # exactly this check ignored, and a run of no check at all (a renamed check) fails.
  literal_pattern("${name}" name_pattern)
  # "." for each semicolon of the summary, as above.
  set(counts "0 measured. [0-9]+ filtered out. finished in ")
  # The check's line: its name, padding, a mode such as "should panic", and the result word.
  set(line_start "(^|\n)test ${name_pattern} *( - [a-z ]+)? \\.\\.\\. ")
  set(ignored "${line_start}ignored.*\ntest result: ok\\. 0 passed. 0 failed. 1 ignored. ${counts}")

  bracket("${PREFIX}${name}" test_arg)
  bracket("${name}" name_arg)
  bracket("${ignored}" ignored_arg)
  bracket("${source_path}:${start_line}" position_arg)
  # CTest shows a test's definition place, as file, line and command, in the backtrace of its
  # JSON; here it is the check's name in its source rather than this generated file. (A fixed
  # command word: a name may hold a semicolon, which would break the triple.)
  bracket("${source_path};${start_line};check" place_arg)
  string(APPEND content
    "add_test(${test_arg} ${command_args}--exact --color never -- ${name_arg})\n"
    "set_tests_properties(${test_arg} PROPERTIES"
    " SKIP_REGULAR_EXPRESSION ${ignored_arg}"
    " FAIL_REGULAR_EXPRESSION [==[running 0 tests]==]"
    " ENVIRONMENT_MODIFICATION ${environment_arg}"
    " DEF_SOURCE_LINE ${position_arg}"
    " _BACKTRACE_TRIPLES ${place_arg}${caller_properties})\n")
endwhile()
file(WRITE "${OUTPUT}" "${content}")
