# Cross-building for AArch64 Linux with Debian's GCC cross compiler (g++-aarch64-linux-gnu), the
# programs run under qemu-user (qemu-aarch64), which loads the target's C library from the cross
# compiler's sysroot:
#
#   cmake -S . -B build-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
#
# ctest then runs every test program, and every program a test starts, under the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARNWICK_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The stack traces' libbacktrace comes from the compiler that builds the runner, not the host's.
set(TARNWICK_GCC aarch64-linux-gnu-g++ CACHE FILEPATH "The GCC whose libbacktrace the runner links")

# Libraries, headers and packages come from the target's sysroot only, so that the host's
# x86-64 GoogleTest is never taken for the target's; tools are the host's.
set(CMAKE_FIND_ROOT_PATH ${TARNWICK_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TARNWICK_QEMU_AARCH64 qemu-aarch64)
if(NOT TARNWICK_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found: install qemu-user (scripts/toolchains.sh aarch64 does)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_QEMU_AARCH64} -L ${TARNWICK_AARCH64_SYSROOT})
