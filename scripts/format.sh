#!/usr/bin/env bash
# The repository's .clang-format over every C and C++ file that git tracks, all of them the
# project's own (third-party code comes from packages, never from the tree).
#
#   scripts/format.sh          fails, naming each file and line, when a file is not formatted
#   scripts/format.sh --fix    formats the files in place
set -euo pipefail
cd "$(dirname "$0")/.."
# One version for everyone: another clang-format may lay the same code out differently.
command -v clang-format-14 >/dev/null || ./scripts/ensure-deps.sh clang-format-14
files() { git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp'; }
if [ "${1:-}" = --fix ]; then
    files | xargs -0 clang-format-14 -i
else
    files | xargs -0 clang-format-14 --dry-run -Werror
    echo "format: every file is formatted"
fi
