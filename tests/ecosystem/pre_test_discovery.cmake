# Checks found when CTest reads the tests (DISCOVERY_MODE PRE_TEST), through the target's
# cross-compiling emulator, each with its check's position where IDEs read it from CTest.
#
# Variables: CTEST, GENERATOR, DISCOVERY_MODULE, SOURCE_DIR (the repository), OUTCOMES (a program
# whose checks pass, fail and are ignored), OTHER (a program with other checks), WORK_DIR.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/bin")
set(program "${WORK_DIR}/bin/checks")
set(build "${WORK_DIR}/build")
set(log "${WORK_DIR}/emulator.log")
file(COPY_FILE "${OUTCOMES}" "${program}")

# The emulator writes down each command it is given, then runs it. It is named as a command with
# an argument, as an emulator's list may be.
file(WRITE "${WORK_DIR}/emulator.sh" "echo \"$*\" >> '${log}'\nexec \"$@\"\n")
execute_process(COMMAND "${CMAKE_COMMAND}"
    -S "${CMAKE_CURRENT_LIST_DIR}/pre_test_discovery" -B "${build}" -G "${GENERATOR}"
    -D "DISCOVERY_MODULE=${DISCOVERY_MODULE}" -D "PROGRAM=${program}"
    -D "EMULATOR=sh;${WORK_DIR}/emulator.sh" -D "SOURCE_DIR=${SOURCE_DIR}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the project failed:\n${out}\n${err}")
endif()
if(EXISTS "${log}")
  message(FATAL_ERROR "configuring ran the program")
endif()

function(emulated_commands out_var)
  set(lines "")
  if(EXISTS "${log}")
    file(STRINGS "${log}" lines)
  endif()
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# Sets `json` to what `ctest --show-only=json-v1` gives, and `names` to its test names.
macro(show_tests)
  execute_process(COMMAND "${CTEST}" --test-dir "${build}" --show-only=json-v1
    OUTPUT_VARIABLE json ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest --show-only failed (${status}):\n${err}")
  endif()
  set(names "")
  string(JSON count LENGTH "${json}" tests)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" tests ${i} name)
    list(APPEND names "${name}")
  endforeach()
endmacro()

# Listed when CTest first reads the tests, through the emulator, and only then.
show_tests()
set(expected "pre/passes_with_output;pre/returns_failure_text;pre/assertion_fails"
  "pre/should_fail_but_passes;pre/ignored_with_message;pre/timing::unit_check"
  "pre/odd \"name\" & <tag>")
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "CTest shows\n  ${names}\nexpected\n  ${expected}")
endif()
show_tests()
emulated_commands(commands)
if(NOT commands STREQUAL "${program} -Z unstable-options --list --format json")
  message(FATAL_ERROR "the emulator ran:\n${commands}")
endif()

# Each test runs under the emulator, and shows its check's position: as the place CTest gives
# for the test, and as DEF_SOURCE_LINE.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ALLOW_UNSTABLE=1
    "${program}" -Z unstable-options --list --format json
  OUTPUT_VARIABLE listing)
string(REGEX MATCH "{[^\n]*\"name\": \"assertion_fails\"[^\n]*}" listed "${listing}")
string(JSON source_path GET "${listed}" source_path)
string(JSON start_line GET "${listed}" start_line)
cmake_path(ABSOLUTE_PATH source_path BASE_DIRECTORY "${SOURCE_DIR}" NORMALIZE
  OUTPUT_VARIABLE position)
list(FIND names "pre/assertion_fails" index)
string(JSON command GET "${json}" tests ${index} command)
string(JSON word0 GET "${command}" 0)
string(JSON word1 GET "${command}" 1)
string(JSON word2 GET "${command}" 2)
# CTest gives the emulator command as the path it found.
if(NOT word0 MATCHES "(^|/)sh$" OR NOT word1 STREQUAL "${WORK_DIR}/emulator.sh"
    OR NOT word2 STREQUAL "${program}")
  message(FATAL_ERROR "the test runs ${command}")
endif()
string(JSON node GET "${json}" tests ${index} backtrace)
string(JSON file_index GET "${json}" backtraceGraph nodes ${node} file)
string(JSON file GET "${json}" backtraceGraph files ${file_index})
string(JSON line GET "${json}" backtraceGraph nodes ${node} line)
if(NOT file STREQUAL position OR NOT line STREQUAL start_line)
  message(FATAL_ERROR "CTest places the test at ${file}:${line}, not ${position}:${start_line}")
endif()
file(READ "${build}/checks_checks.cmake" discovered)
if(NOT discovered MATCHES " DEF_SOURCE_LINE \\[==\\[${position}:${start_line}\\]==\\]")
  message(FATAL_ERROR "the tests lack DEF_SOURCE_LINE ${position}:${start_line}:\n${discovered}")
endif()

execute_process(COMMAND "${CTEST}" --test-dir "${build}" -R "passes_with_output|ignored"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "pre/passes_with_output [.]+ +Passed"
    OR NOT out MATCHES "pre/ignored_with_message [.]+[* ]+Skipped")
  message(FATAL_ERROR "running two of the tests gave (${status}):\n${out}\n${err}")
endif()
emulated_commands(commands)
list(FILTER commands INCLUDE REGEX " --exact --color never -- ")
list(LENGTH commands count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "the emulator ran these tests:\n${commands}")
endif()

# A newer program is listed again the next time CTest reads the tests.
file(COPY_FILE "${OTHER}" "${program}")
file(TOUCH "${program}")
show_tests()
if(NOT names STREQUAL "pre/prints_both;pre/prints_from_thread;pre/reports_thread")
  message(FATAL_ERROR "after the program changed, CTest shows\n  ${names}")
endif()

# A program not built yet is one failing placeholder test.
file(REMOVE "${program}")
show_tests()
if(NOT names STREQUAL "checks_NOT_BUILT")
  message(FATAL_ERROR "without the program, CTest shows\n  ${names}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
