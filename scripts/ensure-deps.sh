#!/usr/bin/env bash
# Installs what a build needs when the machine lacks it (Debian packages), together with the
# packages named as arguments: those a caller found missing for its own tools.
set -euo pipefail
need=("$@")
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || need+=(libgtest-dev libgmock-dev)
command -v xmllint >/dev/null || need+=(libxml2-utils)
# The tests read JSON reports with jq, a JSON parser independent of the runner's writer.
command -v jq >/dev/null || need+=(jq)
command -v groff >/dev/null || need+=(groff)
# The toolchain matrix (scripts/toolchains.sh) builds with clang 14 too, and with LLVM's C++
# library on the portable platform, which needs that library.
command -v clang++-14 >/dev/null || need+=(clang-14)
[ -f /usr/lib/llvm-14/include/c++/v1/version ] || need+=(libc++-14-dev libc++abi-14-dev)
# make tidy measures the functions of the runner's exec/ with libclang (scripts/function_size.py):
# a parser of the whole language, where pmccabe skips every function of a file with a nested
# namespace and loses count on digit separators.
/usr/bin/python3 -c 'import clang.cindex' 2>/dev/null || need+=(python3-clang-14)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
