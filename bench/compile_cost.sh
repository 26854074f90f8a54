#!/bin/sh
# The compile cost of the steps: a file of 100 checks written with assertions only, the same
# file with expectations, scopes and captures, and a file that only includes tarnwick/runner.hpp.
# Prints the CPU time (user + system) of compiling each, the median of RUNS (default 3), with
# the project's flags; with MEASURE=instructions, the instructions the compiler executes instead,
# counted by callgrind (one run: the count does not depend on the machine's load).
# Usage: bench/compile_cost.sh [include-dir] (default runner/include).
set -eu
include=${1:-runner/include}
runs=${RUNS:-3}
cxx=${CXX:-g++}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

write_checks() { # $1: assert or expect
    printf '#include <string>\n#include <vector>\n#include "tarnwick/runner.hpp"\n\n'
    i=0
    while [ $i -lt 100 ]; do
        if [ "$1" = assert ]; then
            printf 'TARNWICK_CHECK(check_%d) {\n' $i
            printf '    const std::vector<int> cells{%d, 2, 3};\n' $i
            printf '    TARNWICK_ASSERT_EQ(cells.size(), 3u, "cells of ", %d);\n' $i
            printf '    TARNWICK_ASSERT_LT(cells[1], cells[2]);\n'
            printf '    TARNWICK_ASSERT(cells[0] >= 0);\n'
            printf '    TARNWICK_ASSERT_EQ(std::string("a"), "a");\n}\n'
        else
            printf 'TARNWICK_CHECK(check_%d) {\n' $i
            printf '    const std::vector<int> cells{%d, 2, 3};\n' $i
            printf '    TARNWICK_SCOPE("cells of ", %d);\n' $i
            printf '    TARNWICK_CAPTURE(cells[0], cells.size());\n'
            printf '    TARNWICK_EXPECT_EQ(cells.size(), 3u, "cells of ", %d);\n' $i
            printf '    TARNWICK_EXPECT_LT(cells[1], cells[2]);\n'
            printf '    TARNWICK_EXPECT(cells[0] >= 0);\n'
            printf '    TARNWICK_EXPECT_EQ(std::string("a"), "a");\n}\n'
        fi
        i=$((i + 1))
    done
}

write_checks assert >"$out/assertions.cpp"
write_checks expect >"$out/expectations.cpp"
printf '#include "tarnwick/runner.hpp"\n' >"$out/include_only.cpp"

median_cpu() { # CPU seconds of compiling $1, median of $runs
    n=0
    while [ $n -lt "$runs" ]; do
        /usr/bin/time -f '%U %S' -o "$out/time" "$cxx" -std=c++20 -O2 -g -I"$include" \
            -c "$1" -o "$out/unit.o"
        awk '{ printf "%.3f\n", $1 + $2 }' "$out/time"
        n=$((n + 1))
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

instructions() { # instructions of compiling $1, the driver and the compiler proper
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out/cg.%p" \
        "$cxx" -std=c++20 -O2 -g -I"$include" -c "$1" -o "$out/unit.o" 2>&1 |
        awk '/Collected/ { n += $4 } END { printf "%.0f\n", n }'
    rm -f "$out"/cg.*
}

for unit in assertions expectations include_only; do
    if [ "${MEASURE:-cpu}" = instructions ]; then
        printf '%-14s %s instructions\n' "$unit" "$(instructions "$out/$unit.cpp")"
    else
        printf '%-14s %s s\n' "$unit" "$(median_cpu "$out/$unit.cpp")"
    fi
done
