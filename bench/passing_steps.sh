#!/bin/sh
# What one passing step costs in instructions: each check of bench_passing_steps runs its step
# 1,000,000 times; callgrind counts the whole process, and the baseline check's count (the same
# loop with no step) is taken off. Usage: bench/passing_steps.sh [build/bin]
set -eu
bin=${1:-build/bin}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/$1.out" \
        "$bin/bench_passing_steps" --exact "$1" --test-threads 1 >/dev/null 2>"$out/$1.err"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/$1.err"
}
base=$(count baseline)
printf '%-24s %12s %10s\n' check instructions 'per step'
printf '%-24s %12s %10s\n' baseline "$base" -
for check in assert_eq expect_eq assert_condition expect_condition two_assert_eq \
    scope_and_assert_eq capture_and_assert_eq; do
    n=$(count "$check")
    printf '%-24s %12s %10s\n' "$check" "$n" "$(awk "BEGIN { printf \"%.2f\", ($n - $base) / 1000000 }")"
done
