# The runner reaches a program's threads, its exit() and its standard streams through one of two
# platforms (runner/platform/). The Linux GNU one renames symbols when a program is linked (--wrap
# of pthread_create and of std::thread's start), gives a dynamic program a pthread_create of its
# own, and captures the C++ standard streams by reaching libstdc++'s stream objects and their
# set-up from the run's entry: it needs GCC's C++ library (libstdc++) on x86-64 Linux. The
# portable one uses standard C++ and POSIX only, and follows only the threads started through
# tarnwick::runner::start_thread; it serves every other GCC or clang toolchain for Linux.
#
# tarnwick_check_toolchain(<who> [PLATFORM <platform>]) stops the configuration with a message
# that names the toolchain and the remedy unless the C++ compiler of the calling project is GCC 12
# or later or clang 14 or later, building for Linux, and, with PLATFORM linux_gnu, for x86-64
# with libstdc++. <who> says what is being configured ("the runner", "a program of checks"). It
# sets TARNWICK_LINUX_GNU_UNFIT to what keeps the Linux GNU platform from this toolchain, or to
# nothing when it fits.
#
# tarnwick_choose_platform(<who>) checks the toolchain and leaves the platform in the cache
# variable TARNWICK_RUNNER_PLATFORM: the one given, or Linux GNU where it fits and the portable
# one, with a one-line notice, where it does not.
#
# tarnwick_probe_routing(<main target>) builds and runs a small program of checks
# linked with <main target> (tarnwick::runner_main) and stops the configuration unless a
# std::thread started by a check prints into that check's capture through std::cout. The
# answer is kept in the cache for the compiler and flags it was found with.

include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(_tarnwick_toolchain_dir "${CMAKE_CURRENT_LIST_DIR}")

# The remedy may come in several pieces, which are joined.
function(_tarnwick_refuse who what)
  string(CONCAT remedy ${ARGN})
  message(FATAL_ERROR
    "${who} cannot be built with this toolchain: ${what}.\n"
    "Compiler: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} (${CMAKE_CXX_COMPILER}), "
    "flags '${CMAKE_CXX_FLAGS}'.\n"
    "Remedy: ${remedy}")
endfunction()

function(tarnwick_check_toolchain who)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PLATFORM" "")
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    _tarnwick_refuse("${who}" "the target is ${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}"
      "build for Linux, the only system the runner is built and tried on.")
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(oldest 12)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(oldest 14)
  else()
    _tarnwick_refuse("${who}" "the compiler is neither GCC nor clang"
      "configure with CMAKE_CXX_COMPILER=g++ (GCC 12 or later) or clang++ (14 or later).")
  endif()
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS oldest)
    _tarnwick_refuse("${who}" "${CMAKE_CXX_COMPILER_ID} older than ${oldest} lacks the C++20 the runner uses"
      "configure with GCC 12 or later, or clang 14 or later.")
  endif()

  # The flags, not the compiler, choose the C++ library: clang takes -stdlib=libc++. They may
  # change between two configurations of one build, so the answer is not kept.
  unset(TARNWICK_CXX_LIBRARY_IS_LIBSTDCXX CACHE)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
#include <version>
#if !defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)
#error "not libstdc++"
#endif
int main() { return 0; }
]] TARNWICK_CXX_LIBRARY_IS_LIBSTDCXX)
  cmake_pop_check_state()
  set(unfit "")
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(unfit "the target is Linux on ${CMAKE_SYSTEM_PROCESSOR}, not x86-64")
  elseif(NOT TARNWICK_CXX_LIBRARY_IS_LIBSTDCXX)
    set(unfit "its C++ library is not GCC's libstdc++ (LLVM's libc++ perhaps)")
  endif()
  set(TARNWICK_LINUX_GNU_UNFIT "${unfit}" PARENT_SCOPE)
  if(arg_PLATFORM STREQUAL "linux_gnu" AND unfit)
    string(CONCAT what "${unfit}, and the Linux GNU platform reaches into libstdc++ on x86-64 "
      "to follow std::thread and to capture std::cout")
    _tarnwick_refuse("${who}" "${what}" "use the portable platform "
      "(-DTARNWICK_RUNNER_PLATFORM=portable where the runner is built), which follows only the "
      "threads started through tarnwick::runner::start_thread; or drop -stdlib=libc++ (clang "
      "uses libstdc++ by default) and build for x86-64.")
  endif()
endfunction()

function(tarnwick_choose_platform who)
  tarnwick_check_toolchain("${who}")
  if(NOT DEFINED CACHE{TARNWICK_RUNNER_PLATFORM})
    set(chosen linux_gnu)
    if(TARNWICK_LINUX_GNU_UNFIT)
      set(chosen portable)
      message(STATUS "tarnwick_runner: ${TARNWICK_LINUX_GNU_UNFIT}: the portable platform is "
        "chosen, which follows only the threads started through tarnwick::runner::start_thread")
    endif()
    set(TARNWICK_RUNNER_PLATFORM ${chosen} CACHE STRING
      "How the runner reaches threads, exit() and the standard streams: linux_gnu or portable")
    set_property(CACHE TARNWICK_RUNNER_PLATFORM PROPERTY STRINGS linux_gnu portable)
  endif()
  if(NOT TARNWICK_RUNNER_PLATFORM MATCHES "^(linux_gnu|portable)$")
    message(FATAL_ERROR "TARNWICK_RUNNER_PLATFORM is '${TARNWICK_RUNNER_PLATFORM}': "
      "it is linux_gnu or portable")
  endif()
  tarnwick_check_toolchain("${who}" PLATFORM "${TARNWICK_RUNNER_PLATFORM}")
endfunction()

function(tarnwick_probe_routing main_target)
  set(who "A program of checks on the tarnwick runner")
  string(CONCAT signature "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION} "
    "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_BUILD_TYPE}")
  if(TARNWICK_ROUTING_PROBED STREQUAL signature)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(STATUS "tarnwick_runner: cross-compiling, the thread and stream routing is not tried")
    return()
  endif()
  message(STATUS "tarnwick_runner: trying a check's std::thread and std::cout")
  set(work "${CMAKE_BINARY_DIR}/CMakeFiles/tarnwick_routing_probe")
  # The portable platform follows only the threads started through the runner's own start.
  set(definitions "")
  if(TARNWICK_RUNNER_PLATFORM STREQUAL "portable")
    set(definitions -DTARNWICK_PROBE_RUNNER_THREAD)
  endif()
  try_run(run_status compiled "${work}" "${_tarnwick_toolchain_dir}/TarnwickRoutingProbe.cpp"
    COMPILE_DEFINITIONS ${definitions}
    CXX_STANDARD 20
    CXX_STANDARD_REQUIRED ON
    LINK_LIBRARIES ${main_target}
    COMPILE_OUTPUT_VARIABLE compile_output
    RUN_OUTPUT_VARIABLE run_output
    ARGS --show-output --color never)
  string(CONCAT expected "---- tarnwick_routing_probe stdout ----\nprobe: from the check\n"
    "probe: from a std::thread\n")
  if(NOT compiled)
    _tarnwick_refuse("${who}" "the trial program does not build against the runner"
      "link with the toolchain the runner was installed for. The linker said:\n${compile_output}")
  endif()
  string(FIND "${run_output}" "${expected}" at)
  string(FIND "${run_output}" "\nrunning 1 test\n" begins)
  if(NOT run_status EQUAL 0 OR NOT at GREATER begins OR NOT begins EQUAL 0)
    _tarnwick_refuse("${who}"
      "a std::thread started by a check does not print into the check's capture (status ${run_status})"
      "use GCC 12 or later, or clang 14 or later, with libstdc++ (the adopter's guide lists "
      "the supported toolchains). The trial program printed:\n${run_output}")
  endif()
  message(STATUS "tarnwick_runner: trying a check's std::thread and std::cout - captured")
  set(TARNWICK_ROUTING_PROBED "${signature}" CACHE INTERNAL
    "The toolchain with which the runner's thread and stream routing was seen to work")
endfunction()
