#!/usr/bin/env bash
# What the matchers and approximate comparisons cost the build: a file of 100 checks written
# with them against the same checks written with assertions only, and a file that only includes
# tarnwick/runner.hpp, each compiled as the project compiles (g++ -O2 -g), CPU time (user +
# system), median of RUNS. Usage: bench/match_compile_cost.sh [include dir] (default: the tree's).
set -euo pipefail
cd "$(dirname "$0")/.."
include=${1:-runner/include}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 100 checks, each comparing a number within a tolerance and matching a text, written two ways.
generate() {  # $1: matchers or assertions
    echo '#include <string>'
    echo '#include "tarnwick/runner.hpp"'
    echo 'namespace match = tarnwick::runner::match;'
    echo 'double height(int cell) { return 12.5 + cell; }'
    echo 'std::string name(int cell) { return "cell-" + std::to_string(cell); }'
    for i in $(seq 1 100); do
        echo "TARNWICK_CHECK(check_$i) {"
        if [ "$1" = matchers ]; then
            echo "    TARNWICK_ASSERT_NEAR(height($i), $i + 12.5, 1e-9);"
            echo "    TARNWICK_EXPECT_THAT(name($i), match::starts_with(\"cell-\"));"
            echo "    TARNWICK_EXPECT_THAT(height($i), match::within_rel($i + 12.5, 1e-12));"
        else
            echo "    TARNWICK_ASSERT_LE(height($i) - ($i + 12.5), 1e-9);"
            echo "    TARNWICK_ASSERT(name($i).starts_with(\"cell-\"));"
            echo "    TARNWICK_ASSERT_LE(height($i) - ($i + 12.5), 1e-12 * ($i + 12.5));"
        fi
        echo "}"
    done
}
generate matchers > "$work/matchers.cpp"
generate assertions > "$work/assertions.cpp"
echo '#include "tarnwick/runner.hpp"' > "$work/include_only.cpp"

cpu_median() {  # $1: source
    for _ in $(seq 1 "$runs"); do
        /usr/bin/time -f '%U %S' g++ -std=c++20 -O2 -g -I"$include" -c "$1" -o /dev/null 2>&1 |
            awk '{ printf "%.2f\n", $1 + $2 }'
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
for file in assertions matchers include_only; do
    echo "$file: $(cpu_median "$work/$file.cpp") s"
done
