#!/usr/bin/env bash
# The toolchain matrix: for each compiler, C++ library and kind of build an adopter may use, the
# runner either follows the threads a check starts and captures its output, or the configuration
# is refused at configure time with its remedy. Each row builds only the runner with the thread
# and capture fixtures and their tests (the target threads_and_capture) and runs those tests, so
# the matrix stays a small part of CI.
#
#   scripts/toolchains.sh              every row
#   scripts/toolchains.sh clang lto    the rows named
#
# Rows on the Linux GNU platform: gcc-release, clang, lto, adopters, asan-ubsan, tsan, and the
# build types without
# a row of their own above: gcc-debug, gcc-minsizerel, clang-debug, clang-minsizerel (not in the
# default list; name them). Rows on the portable platform build the runner with its whole
# suite and run it, less the tests of the installed package: libcxx (clang 14 with LLVM's libc++,
# where the platform is chosen by itself), aarch64 (GCC cross-built for AArch64, run under
# qemu-user; installs the cross compiler and the emulator when the machine lacks them) and
# portable (GCC on x86-64, the platform asked for by name; the golden files among the tests).
# Builds go under
# build-toolchains/<row>; "adopters" uses the default build (build/), building it first. Check
# code in a shared library loaded with dlopen is among the thread and capture fixtures, so every
# row that builds them tries it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-toolchains
clang_cxx=$(command -v clang++-14 || command -v clang++)
clang_c=$(command -v clang-14 || command -v clang)

# Configures <row> with the given CMake arguments, builds the thread and capture tests and runs
# them.
threads_and_capture() {
    local row=$1
    shift
    cmake -S "$root" -B "$work/$row" -G Ninja "$@" >/dev/null
    cmake --build "$work/$row" --target threads_and_capture
    ctest --test-dir "$work/$row" -L threads_and_capture --output-on-failure -j "$(nproc)"
}

# Configures <row> with the given CMake arguments, builds everything and runs the runner's suite
# (every test but those of the installed package, which build projects of their own).
runner_suite() {
    local row=$1
    shift
    cmake -S "$root" -B "$work/$row" -G Ninja "$@" >/dev/null
    cmake --build "$work/$row"
    ctest --test-dir "$work/$row" -E '^ecosystem[.]' --output-on-failure -j "$(nproc)"
}

# Installs the build in <dir> and builds and runs threads_adopter/ against it, with the
# compiler, build type, flags and kind of link given as name=value pairs.
adopter() {
    local dir=$1 name=$2
    shift 2
    cmake -D "BUILD_DIR=$dir" -D "WORK_DIR=$work/adopter-$name" -D GENERATOR=Ninja \
        -D "ADOPTER_SOURCE=$root/tests/ecosystem/threads_adopter" "${@/#/-D}" \
        -P "$root/tests/ecosystem/threads_adopter.cmake"
    echo "adopter $name: threads followed, output captured"
}

# The CMake build type that a row's name ends with.
build_type() {
    case $1 in
    *-debug) echo Debug ;;
    *-minsizerel) echo MinSizeRel ;;
    esac
}

row() {
    echo "== toolchains: $1"
    case $1 in
    gcc-release)
        threads_and_capture gcc-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
        ;;
    clang)
        threads_and_capture clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DCMAKE_CXX_COMPILER=$clang_cxx" "-DCMAKE_C_COMPILER=$clang_c"
        ;;
    gcc-debug | gcc-minsizerel)
        threads_and_capture "$1" "-DCMAKE_BUILD_TYPE=$(build_type "$1")" -DCMAKE_CXX_COMPILER=g++
        ;;
    clang-debug | clang-minsizerel)
        threads_and_capture "$1" "-DCMAKE_BUILD_TYPE=$(build_type "$1")" \
            "-DCMAKE_CXX_COMPILER=$clang_cxx" "-DCMAKE_C_COMPILER=$clang_c"
        ;;
    libcxx)
        runner_suite libcxx -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_COMPILER=$clang_cxx" \
            "-DCMAKE_C_COMPILER=$clang_c" -DCMAKE_CXX_FLAGS=-stdlib=libc++
        ;;
    aarch64)
        local missing=()
        command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
        command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)
        [ ${#missing[@]} -eq 0 ] || ./scripts/ensure-deps.sh "${missing[@]}"
        runner_suite aarch64 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/aarch64-linux-gnu.cmake"
        ;;
    portable)
        runner_suite portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
            -DTARNWICK_RUNNER_PLATFORM=portable
        ;;
    lto)
        # GCC with -flto for the runner and its tests; then a clang adopter with -flto links the
        # installed archives, which must not hold GCC's LTO code alone.
        threads_and_capture lto -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
            -DCMAKE_CXX_FLAGS=-flto=auto -DCMAKE_EXE_LINKER_FLAGS=-flto=auto
        cmake --build "$work/lto" --target installable
        adopter "$work/lto" clang-lto "CXX_COMPILER=$clang_cxx" BUILD_TYPE=RelWithDebInfo \
            ADOPTER_FLAGS=-flto ADOPTER_STATIC=OFF
        ;;
    adopters)
        # A static and a dynamic adopter, as the default suite builds them.
        cmake --preset default >/dev/null
        cmake --build --preset default
        ctest --preset default -R '^ecosystem\.threads_adopter_(static|dynamic)$'
        ;;
    asan-ubsan | tsan)
        make "test-$1"
        ;;
    *)
        echo "toolchains: no row named '$1'" >&2
        return 2
        ;;
    esac
}

rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(gcc-release clang libcxx aarch64 portable lto adopters asan-ubsan tsan)
for r in "${rows[@]}"; do
    start=$SECONDS
    row "$r"
    echo "== toolchains: $r done in $((SECONDS - start)) s"
done
