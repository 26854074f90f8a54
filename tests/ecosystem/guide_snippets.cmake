# Builds and runs what the adopter's guide shows, against the runner installed under
# HOME/tarnwick, the prefix the getting-started names, so that the guide stays true.
#
# BLOCK=getting_started: the project of the getting-started, made from its files alone, built
# and run by its own commands, with the output it shows; its checks pass under CTest, and a
# leaking check added to it fails there when built with AddressSanitizer.
#
# BLOCK=<n>: the guide's block n, C++ or CMake, in a copy of that project, as its first line says:
#   // <file>                         the whole file: the project's file of that name, or a new
#                                     source of my_checks
#   // <file>, which does not build   a new source whose build must fail with the error the
#                                     guide shows in the block after it
#   // <file>, at the end             added at the end of the project's file
#   // <file>, before <text>          put before, or in place of, the first line of the file
#   // <file>, in place of <text>     that holds <text>
#   // <file>, ..., after the block before   the same, once the block before is in
# ("#" for CMake). The project must then build, and its program run a whole report.
#
# Variables: GUIDE, BLOCK, HOME (whose tarnwick/ holds the install), WORK_DIR, CXX_COMPILER,
# GENERATOR, SANITIZE (optional), CTEST.

include(${CMAKE_CURRENT_LIST_DIR}/guide_parse.cmake)

guide_blocks("${GUIDE}")

# Stops the test with a message made of the arguments, each kept whole.
function(fail)
  set(text "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND text "${ARGV${i}}")
  endforeach()
  message(FATAL_ERROR "the guide's ${text}")
endfunction()

# How a program built here is compiled: the suite's compiler, and its sanitizer, whose
# instrumented install the program must match. CMake reads these variables as a new build
# directory's defaults, so the guide's own commands run unchanged.
set(build_env "HOME=${HOME}" "CXX=${CXX_COMPILER}" "CMAKE_GENERATOR=${GENERATOR}")
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()

# run_in(<dir> <result prefix> <command>...): runs a command in <dir> with the build's
# environment, and sets <prefix>_status, <prefix>_out and <prefix>_err.
function(run_in dir prefix)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${build_env} ${ARGN}
    WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${prefix}_status "${status}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
  set(${prefix}_err "${err}" PARENT_SCOPE)
endfunction()

# The getting-started's blocks: the install command, the two files, the build and run commands,
# and the run's output.
set(start_files "")
set(start_commands "")
set(start_output "")
math(EXPR last "${block_count} - 1")
foreach(i RANGE ${last})
  if(NOT block_${i}_section STREQUAL "Getting started")
    continue()
  endif()
  if(block_${i}_language MATCHES "^(cpp|cmake)$")
    list(APPEND start_files ${i})
  elseif(block_${i}_language STREQUAL "sh")
    list(APPEND start_commands ${i})
  elseif(block_${i}_language STREQUAL "")
    set(start_output ${i})
  endif()
endforeach()
list(LENGTH start_files file_count)
list(LENGTH start_commands command_count)
if(NOT file_count EQUAL 2 OR NOT command_count EQUAL 2 OR start_output STREQUAL "")
  fail("getting-started has ${file_count} files and ${command_count} blocks of commands, not "
    "2 and 2 (install, then build and run), and an output")
endif()

# The file a block's first line names, and what follows the name.
function(block_target i file_var placement_var)
  string(REGEX MATCH "^(//|#) ([^ ,\n]+)(, ([^\n]*))?\n" first "${block_${i}_text}")
  if(first STREQUAL "")
    fail("block at line ${block_${i}_line} does not say on its first line which file it is or "
      "where it goes (\"// my_checks.cpp, at the end\", say):\n${block_${i}_text}")
  endif()
  set(${file_var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  set(${placement_var} "${CMAKE_MATCH_4}" PARENT_SCOPE)
endfunction()

# Writes the getting-started's files into <dir>.
function(write_start_project dir)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  foreach(i IN LISTS start_files)
    block_target(${i} name placement)
    if(NOT placement STREQUAL "")
      fail("getting-started file ${name} is a part (${placement}); it must be whole")
    endif()
    file(WRITE "${dir}/${name}" "${block_${i}_text}")
  endforeach()
endfunction()

# The commands of a block, one per line, run in <dir> by the shell; the output of the last one
# is `last_output`. With BUT_THE_LAST, the last command is left out.
function(run_commands i dir)
  string(REGEX REPLACE "\n$" "" commands "${block_${i}_text}")
  string(REPLACE "\n" ";" commands "${commands}")
  if(ARGV2 STREQUAL "BUT_THE_LAST")
    list(POP_BACK commands)
  endif()
  set(out "")
  foreach(command IN LISTS commands)
    run_in("${dir}" step sh -c "${command}")
    if(NOT step_status EQUAL 0)
      fail("command `${command}` (line ${block_${i}_line}) ended with ${step_status}:\n"
        "${step_out}\n${step_err}")
    endif()
    set(out "${step_out}")
  endforeach()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

if(BLOCK STREQUAL "getting_started")
  set(project "${WORK_DIR}/my_project")
  write_start_project("${project}")
  list(GET start_commands 1 build_and_run)
  # The sanitizer of this suite's install, through the variables CMake reads.
  if(sanitize_flags)
    list(APPEND build_env "CXXFLAGS=${sanitize_flags}" "LDFLAGS=${sanitize_flags}")
  endif()
  run_commands(${build_and_run} "${project}")
  set(pattern "finished in [0-9]+\\.[0-9][0-9]s")
  string(REGEX REPLACE "${pattern}" "finished in <duration>" got "${last_output}")
  string(REGEX REPLACE "${pattern}" "finished in <duration>" shown "${block_${start_output}_text}")
  if(NOT got STREQUAL shown)
    fail("getting-started's program wrote\n${last_output}\nnot what the guide shows:\n"
      "${block_${start_output}_text}")
  endif()
  run_in("${project}" ctest "${CTEST}" --test-dir build)
  if(NOT ctest_status EQUAL 0)
    fail("getting-started's checks fail under CTest:\n${ctest_out}\n${ctest_err}")
  endif()

  # The same project with a check that leaks, built with AddressSanitizer (which cannot share a
  # program with ThreadSanitizer): CTest fails that check's test alone.
  if(NOT SANITIZE MATCHES "thread")
    set(leaky "${WORK_DIR}/leaky_project")
    write_start_project("${leaky}")
    file(APPEND "${leaky}/my_checks.cpp" "\nTARNWICK_CHECK(leaks_a_cell) {\n"
      "    int* cell = new int(4);\n    TARNWICK_ASSERT_EQ(*cell, 4);\n}\n")
    set(asan_flags "-fsanitize=address")
    if(sanitize_flags)
      set(asan_flags "${sanitize_flags}")
    endif()
    list(APPEND build_env "CXXFLAGS=${asan_flags}" "LDFLAGS=${asan_flags}")
    run_commands(${build_and_run} "${leaky}" BUT_THE_LAST)
    run_in("${leaky}" ctest "${CTEST}" --test-dir build)
    if(ctest_status EQUAL 0
        OR NOT ctest_out MATCHES "two_and_two_make_four \\.+ +Passed"
        OR NOT ctest_out MATCHES "leaks_a_cell \\.+\\*+Failed"
        OR NOT ctest_out MATCHES "1 tests failed out of 2")
      fail("getting-started's project with a leaking check, under CTest:\n${ctest_out}\n"
        "${ctest_err}")
    endif()
  endif()
  return()
endif()

# One block in a copy of the getting-started's project.
if(NOT block_${BLOCK}_language MATCHES "^(cpp|cmake)$")
  fail("block ${BLOCK} is not C++ or CMake")
endif()
# Puts block i into the project as its first line says; `builds` in the caller's scope is FALSE
# for a block that must not build. A block that ends its first line with ", after the block
# before" needs that block (a CMake change it builds with, say), which goes in first.
function(apply_block i)
  set(at "block at line ${block_${i}_line} (${block_${i}_section})")
  block_target(${i} name placement)
  if(placement MATCHES "^(.*), after the block before$|^after the block before$")
    set(placement "${CMAKE_MATCH_1}")
    math(EXPR before "${i} - 1")
    apply_block(${before})
    string(REGEX REPLACE "^([^\n]*), after the block before\n" "\\1\n" text
      "${block_${i}_text}")
  else()
    set(text "${block_${i}_text}")
  endif()
  set(path "${project}/${name}")
  if(placement STREQUAL "" OR placement STREQUAL "which does not build")
    if(NOT EXISTS "${path}")
      file(APPEND "${project}/CMakeLists.txt" "target_sources(my_checks PRIVATE ${name})\n")
    endif()
    file(WRITE "${path}" "${text}")
    if(placement STREQUAL "which does not build")
      set(builds FALSE PARENT_SCOPE)
    endif()
  elseif(NOT EXISTS "${path}")
    fail("${at} goes into ${name}, which the getting-started's project has not")
  elseif(placement STREQUAL "at the end")
    file(APPEND "${path}" "${text}")
  elseif(placement MATCHES "^(before|in place of) (.+)$")
    set(how "${CMAKE_MATCH_1}")
    set(anchor "${CMAKE_MATCH_2}")
    file(READ "${path}" content)
    string(FIND "${content}" "${anchor}" found)
    if(found EQUAL -1)
      fail("${at} goes ${how} `${anchor}`, which ${name} has not:\n${content}")
    endif()
    string(SUBSTRING "${content}" 0 ${found} before)
    string(FIND "${before}" "\n" line_start REVERSE)
    math(EXPR line_start "${line_start} + 1")
    string(SUBSTRING "${content}" 0 ${line_start} head)
    string(SUBSTRING "${content}" ${line_start} -1 tail)
    if(how STREQUAL "in place of")
      string(FIND "${tail}" "\n" line_end)
      math(EXPR line_end "${line_end} + 1")
      string(SUBSTRING "${tail}" ${line_end} -1 tail)
    endif()
    file(WRITE "${path}" "${head}${text}${tail}")
  else()
    fail("${at} says it goes \"${placement}\": say \"at the end\", \"before <text>\", "
      "\"in place of <text>\" or \"which does not build\"")
  endif()
endfunction()

set(at "block at line ${block_${BLOCK}_line} (${block_${BLOCK}_section})")
set(project "${WORK_DIR}/block_${BLOCK}")
write_start_project("${project}")
set(builds TRUE)
apply_block(${BLOCK})

if(sanitize_flags)
  list(APPEND build_env "CXXFLAGS=${sanitize_flags}" "LDFLAGS=${sanitize_flags}")
endif()
run_in("${project}" configure "${CMAKE_COMMAND}" -S . -B build)
if(NOT configure_status EQUAL 0)
  fail("${at} does not configure:\n${configure_out}\n${configure_err}")
endif()
run_in("${project}" build "${CMAKE_COMMAND}" --build build)

if(NOT builds)
  # The error the guide shows after the block, as the compiler gives it.
  math(EXPR shown "${BLOCK} + 1")
  string(REGEX MATCH "error: [^\n]*" error "${block_${shown}_text}")
  string(REGEX MATCHALL "error: " shown_errors "${block_${shown}_text}")
  string(REGEX MATCHALL "[^\n]error: " errors "${build_out}")
  list(LENGTH shown_errors shown_count)
  list(LENGTH errors count)
  string(FIND "${build_out}" "${error}" found)
  if(build_status EQUAL 0 OR error STREQUAL "" OR found EQUAL -1 OR NOT count EQUAL shown_count)
    fail("${at} should stop the build with the ${shown_count} error(s) the guide shows "
      "(${error}); the build gave (${build_status}):\n${build_out}\n${build_err}")
  endif()
  return()
endif()
if(NOT build_status EQUAL 0)
  fail("${at} does not build:\n${build_out}\n${build_err}")
endif()

# A whole run: a report to its summary, and the status of one.
run_in("${project}" run build/my_checks)
if(NOT run_status MATCHES "^(0|101)$" OR NOT run_out MATCHES "\ntest result: ")
  fail("${at}: the program ended with ${run_status}:\n${run_out}\n${run_err}")
endif()
# Positions relative to the project's root, where the build asks for them.
file(READ "${project}/CMakeLists.txt" lists)
if(lists MATCHES "-fmacro-prefix-map=")
  run_in("${project}" listing "${CMAKE_COMMAND}" -E env ALLOW_UNSTABLE=1
    build/my_checks -Z unstable-options --list --format json)
  if(NOT listing_out MATCHES "\"source_path\": \"my_checks\\.cpp\"")
    fail("${at}: the listing does not give the source path relative to the project:\n"
      "${listing_out}")
  endif()
endif()
