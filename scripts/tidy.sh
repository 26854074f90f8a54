#!/usr/bin/env bash
# The static checks of .clang-tidy over the runner's sources, compiled as the default build
# compiles them (its compile_commands.json), TIDY_JOBS files at a time (default 2). Fails on
# any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
command -v run-clang-tidy-14 >/dev/null || need+=(clang-tidy-14)
./scripts/ensure-deps.sh "${need[@]}"
# clang-tidy falls back to its own defaults, and passes, when it cannot read .clang-tidy.
if ! checks=$(clang-tidy-14 --list-checks 2>&1) ||
    grep -q 'error:' <<<"$checks" || ! grep -q 'bugprone-' <<<"$checks"; then
  printf 'tidy: clang-tidy does not read .clang-tidy:\n%s\n' "$checks" >&2
  exit 1
fi
cmake --preset default >/dev/null
run-clang-tidy-14 -p build -j "${TIDY_JOBS:-2}" -quiet '/runner/src/.*\.cpp$'
