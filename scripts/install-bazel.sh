#!/usr/bin/env bash
# Installs Bazel 2.1.0 into .cache/bazel/ of the repository, from the npm registry package that
# ships its Linux binary, and prints the binary's path. A second call finds it there and installs
# nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

version=2.1.0
dir="$PWD/.cache/bazel"
binary="$dir/node_modules/@bazel/bazel-linux_x64/bazel-$version-linux-x86_64"
if [ ! -x "$binary" ]; then
  command -v npm >/dev/null || ./scripts/ensure-deps.sh npm >&2
  mkdir -p "$dir"
  # A folder of its own, so the install touches no package.json of the repository.
  npm install --prefix "$dir" --no-save --no-audit --no-fund --loglevel=error \
    "@bazel/bazel-linux_x64@$version" >&2
fi
if [ ! -x "$binary" ]; then
  echo "install-bazel: the package holds no $binary" >&2
  exit 1
fi
echo "$binary"
