#!/usr/bin/env bash
# The static checks of .clang-tidy over every source of the project that the default build
# compiles, as it compiles them (its compile_commands.json), TIDY_JOBS files at a time (default
# 2): the runner with its tests and fixtures, the crates, diag_fellmoor and the ecosystem tests.
# Files the build generates are not the project's to fix. The benchmarks and fuzz targets build
# only under options of their own (TARNWICK_BENCH, the fuzz preset), and examples/ only against
# an installed package, so none of them is in that list. Then two checks of the runner's shape:
# no include cycle anywhere in runner/ (scripts/include_cycles.py), and no function in exec/, the
# runner's scheduling and workers, over 60 lines of code or cyclomatic complexity 15
# (scripts/function_size.py, which measures with libclang what the build compiles). Fails on any
# finding.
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
root=$(printf '%s' "$PWD" | sed 's/[][\.*^$+?(){}|]/\\&/g')
run-clang-tidy-14 -p build -j "${TIDY_JOBS:-2}" -quiet \
    "^$root/(runner|crates|diag_fellmoor|bench|fuzz|examples|tests)/.*\.(c|cpp)\$"
./scripts/include_cycles.py runner
TIDY_JOBS="${TIDY_JOBS:-2}" ./scripts/function_size.py --check runner/src/exec --lines 60 --complexity 15
