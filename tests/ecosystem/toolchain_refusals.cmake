# Configurations in which the runner cannot follow threads or capture std::cout must stop at
# configure time with a message that names the toolchain and the remedy, never build a program
# that quietly loses what it promises. Each case configures in a fresh directory and expects
# that refusal; libcxx_portable expects the portable platform chosen instead, with its notice.
#
# Variables: SOURCE_DIR (the project), BUILD_DIR (a configured build of it, for its package
# files, built whole for package_probe, which installs it), WORK_DIR, GENERATOR, CLANG_CXX and
# CLANG_C (clang 14), CASES (a list of: shared, libcxx, libcxx_portable, package_libcxx,
# package_probe).

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

# Configures `source` into a fresh directory with the given arguments and fails unless the
# configuration fails with every one of `patterns` in its output.
function(expect_refused what source patterns)
  set(build "${WORK_DIR}/${what}")
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}"
      ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(status EQUAL 0)
    message(FATAL_ERROR "${what}: configured without a refusal:\n${out}\n${err}")
  endif()
  # CMake wraps the message's lines; the patterns read it as one line.
  string(REGEX REPLACE "[ \n]+" " " message "${err}")
  foreach(pattern IN LISTS patterns)
    expect_match("${what}: the refusal" "${pattern}" "${message}")
  endforeach()
  file(REMOVE_RECURSE "${build}")
  message(STATUS "${what}: refused as expected")
endfunction()

# Configures `source` into a fresh directory with the given arguments and fails unless the
# configuration succeeds with every one of `patterns` in its output.
function(expect_configured what source patterns)
  set(build "${WORK_DIR}/${what}")
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}"
      ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: the configuration failed:\n${out}\n${err}")
  endif()
  foreach(pattern IN LISTS patterns)
    expect_match("${what}: the configuration" "${pattern}" "${out}")
  endforeach()
  file(REMOVE_RECURSE "${build}")
  message(STATUS "${what}: configured as expected")
endfunction()

# A misspelt or empty list of cases would pass without trying anything.
if(NOT CASES)
  message(FATAL_ERROR "no cases given")
endif()
foreach(case IN LISTS CASES)
  if(NOT case MATCHES "^(shared|libcxx|libcxx_portable|package_libcxx|package_probe)$")
    message(FATAL_ERROR "no case named '${case}'")
  endif()
endforeach()

if(NOT EXISTS "${CLANG_CXX}")
  message(FATAL_ERROR "clang 14 is needed to try the LLVM C++ library; run scripts/ensure-deps.sh")
endif()
set(libcxx_refusal
  "its C\\+\\+ library is not GCC's libstdc\\+\\+ .*, and the Linux GNU platform reaches into"
  "Compiler: Clang 14\\."
  "Remedy: use the portable platform \\(-DTARNWICK_RUNNER_PLATFORM=portable .*drop -stdlib=libc\\+\\+")
set(libcxx_args "-DCMAKE_CXX_COMPILER=${CLANG_CXX}" "-DCMAKE_C_COMPILER=${CLANG_C}"
  "-DCMAKE_CXX_FLAGS=-stdlib=libc++")

if("shared" IN_LIST CASES)
  expect_refused(shared "${SOURCE_DIR}"
    "BUILD_SHARED_LIBS=ON is refused;Remedy: configure with -DBUILD_SHARED_LIBS=OFF"
    -DBUILD_SHARED_LIBS=ON -DTARNWICK_TESTS=OFF)
endif()

# The Linux GNU platform asked for by name is refused; left to the build, the portable one is
# chosen, saying so in one line.
if("libcxx" IN_LIST CASES)
  expect_refused(libcxx "${SOURCE_DIR}" "The runner cannot be built;${libcxx_refusal}"
    ${libcxx_args} -DTARNWICK_RUNNER_PLATFORM=linux_gnu -DTARNWICK_TESTS=OFF)
endif()
if("libcxx_portable" IN_LIST CASES)
  expect_configured(libcxx_portable "${SOURCE_DIR}"
    "\n-- tarnwick_runner: its C\\+\\+ library is not GCC's libstdc\\+\\+ \\(LLVM's libc\\+\\+ perhaps\\): the portable platform is chosen, which follows only the threads started through tarnwick::runner::start_thread\n"
    ${libcxx_args} -DTARNWICK_TESTS=OFF)
endif()

# The installed package refuses before it loads anything else, so its configuration files in a
# prefix of their own stand for an install.
if("package_libcxx" IN_LIST CASES)
  set(package "${WORK_DIR}/prefix/lib/cmake/tarnwick_runner")
  file(REMOVE_RECURSE "${WORK_DIR}/prefix")
  file(COPY "${BUILD_DIR}/tarnwick_runner-config.cmake"
    "${BUILD_DIR}/tarnwick_runner-config-version.cmake"
    "${SOURCE_DIR}/cmake/TarnwickToolchain.cmake" DESTINATION "${package}")
  expect_refused(package_libcxx "${SOURCE_DIR}/tests/ecosystem/threads_adopter"
    "A program of checks on the tarnwick runner cannot be built;${libcxx_refusal}"
    ${libcxx_args} "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  file(REMOVE_RECURSE "${WORK_DIR}/prefix")
endif()

# The package's trial program, run so that what its check prints escapes the capture (an
# emulator that adds --nocapture), as on a toolchain whose streams or threads the runner cannot
# reach: finding the package stops with the trial's output, the toolchain and the remedy.
if("package_probe" IN_LIST CASES)
  set(prefix "${WORK_DIR}/probe_prefix")
  file(REMOVE_RECURSE "${prefix}")
  run_step("installing" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
  set(escaping "${WORK_DIR}/escaping_emulator.sh")
  file(WRITE "${escaping}" "#!/bin/sh\nexec \"$@\" --nocapture\n")
  file(CHMOD "${escaping}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(probe_refusal
    "A program of checks on the tarnwick runner cannot be built with this toolchain: a std::thread started by a check does not print into the check's capture \\(status 0\\)"
    "Compiler: GNU [0-9.]+ "
    "Remedy: use GCC 12 or later, or clang 14 or later, with libstdc\\+\\+"
    "The trial program printed: running 1 test test tarnwick_routing_probe \\.\\.\\. ok .*probe: from the check probe: from a std::thread")
  expect_refused(package_probe "${SOURCE_DIR}/tests/ecosystem/threads_adopter" "${probe_refusal}"
    "-DCMAKE_CROSSCOMPILING_EMULATOR=${escaping}" "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  file(REMOVE_RECURSE "${prefix}")
endif()
