# Fails, naming each file and line, when a file of the runner or of cmake/ outside the platform
# units (runner/platform/<name>/) plays a linker, ABI or assembler trick: inline assembly, a
# mangled name, a renamed symbol, a futex call, the unwinder's own throw, or a private type or
# header of GCC's C++ runtime. Those belong to a platform unit, the one place a port has to look
# at; the hooks' header that every unit shares (runner/platform/platform.hpp) holds none.
#
# Inputs: ROOT, the project's tree. With PLANTED set to a scratch directory, it first proves that
# it finds what it looks for: it plants tricks in a small tree there and fails unless it names
# exactly those outside the platform.
cmake_minimum_required(VERSION 3.25)

set(TRICKS "__asm__" "asm(" "_ZN" "_ZSt" "--wrap" "syscall(SYS_futex" "_Unwind_RaiseException"
  "abi::" "__cxxabiv1" "__gnu_cxx" "bits/" "_GLIBCXX")

# Known exceptions, as "file|trick|why": each lets that one trick stay in that one file.
set(EXCEPTIONS
  "cmake/TarnwickToolchain.cmake|--wrap|the refusal of toolchains the Linux GNU platform cannot serve explains why"
  "cmake/TarnwickToolchain.cmake|_GLIBCXX|the refusal of toolchains the Linux GNU platform cannot serve asks the compiler which C++ runtime it has"
  "CMakeLists.txt|--wrap|the refusal of a shared runner explains why"
  "runner/tests/failure_trace_test.cpp|_ZN|stack trace symbols as the debug information names them, the trace's input"
  "runner/tests/no_stream_code.cmake|_ZSt|reads a static program's symbols for the streams' code, by the names the linker sees"
  "runner/tests/no_stream_code.cmake|_ZN|reads a static program's symbols for the streams' code, by the names the linker sees"
  "runner/tests/layer_references.cmake|_ZN|reads the objects' symbols, where the hooks' namespace is spelled as the compiler mangles it"
  "runner/tests/platform_tricks.cmake|*|names the tricks it looks for")

# The files looked at: sources, headers and CMake files of runner/ and cmake/, and the top-level
# CMakeLists.txt; those of the platform units are skipped.
function(files_to_read root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root}
    ${root}/runner/* ${root}/cmake/*)
  set(files)
  foreach(file ${found})
    if(file MATCHES "^runner/platform/[^/]+/")
      continue()
    endif()
    if(file MATCHES "\\.(c|cpp|h|hpp|cmake|in|ld)$" OR file MATCHES "(^|/)CMakeLists\\.txt$")
      list(APPEND files ${file})
    endif()
  endforeach()
  if(EXISTS ${root}/CMakeLists.txt)
    list(APPEND files CMakeLists.txt)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(excepted file trick out)
  set(result FALSE)
  foreach(entry ${EXCEPTIONS})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 excepted_file)
    list(GET parts 1 excepted_trick)
    if(file STREQUAL excepted_file AND (excepted_trick STREQUAL "*" OR
                                        excepted_trick STREQUAL trick))
      set(result TRUE)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every "file:line: trick" under `root`, one list element each.
function(find_tricks root out)
  files_to_read(${root} files)
  set(hits)
  foreach(file ${files})
    file(READ ${root}/${file} text)
    foreach(trick ${TRICKS})
      string(FIND "${text}" "${trick}" at)
      if(at EQUAL -1)
        continue()
      endif()
      excepted(${file} "${trick}" skip)
      if(skip)
        continue()
      endif()
      # Each place it occurs, by line.
      set(offset 0)
      while(NOT at EQUAL -1)
        math(EXPR end "${offset} + ${at}")
        string(SUBSTRING "${text}" 0 ${end} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks line)
        math(EXPR line "${line} + 1")
        list(APPEND hits "${file}:${line}: ${trick}")
        string(LENGTH "${trick}" length)
        math(EXPR offset "${end} + ${length}")
        string(SUBSTRING "${text}" ${offset} -1 rest)
        string(FIND "${rest}" "${trick}" at)
      endwhile()
    endforeach()
  endforeach()
  set(${out} ${hits} PARENT_SCOPE)
endfunction()

if(PLANTED)
  file(REMOVE_RECURSE ${PLANTED})
  file(WRITE ${PLANTED}/runner/src/exec/spin.cpp "void spin() {\n    asm(\"pause\");\n}\n")
  file(WRITE ${PLANTED}/cmake/Link.cmake "# renames\nadd_link_options(-Wl,--wrap=exit)\n")
  file(WRITE ${PLANTED}/runner/platform/linux_gnu/wait.cpp "syscall(SYS_futex, 0);\n")
  file(WRITE ${PLANTED}/runner/platform/platform.hpp "#pragma once\n#include <bits/c++config.h>\n")
  file(WRITE ${PLANTED}/runner/tests/golden/notice.txt "abi::__forced_unwind\n")
  find_tricks(${PLANTED} planted_hits)
  set(expected "cmake/Link.cmake:2: --wrap" "runner/platform/platform.hpp:2: bits/"
    "runner/src/exec/spin.cpp:2: asm(")
  list(SORT planted_hits)
  if(NOT planted_hits STREQUAL expected)
    message(FATAL_ERROR "the search for tricks found \"${planted_hits}\" in the planted tree, "
      "not \"${expected}\"")
  endif()
endif()

find_tricks(${ROOT} hits)
if(hits)
  list(JOIN hits "\n  " named)
  message(FATAL_ERROR "Linker, ABI or assembler tricks outside the platform units, which alone "
    "may hold them (runner/platform/<name>/):\n  ${named}")
endif()
message(STATUS "no file outside the platform units plays a linker, ABI or assembler trick")
