#!/usr/bin/env bash
# Checks in child processes against what they cannot beat and what a user would pick instead:
#
#   bench/isolation.sh BIN_DIR [RUNS]
#
# - the floor: floor_spawn starts bench_isolated_checks_1000 1,000 times, one check each
#   (TEST_INVOKE), and waits for each, at 1 and 2 workers;
# - the same 1,000 trivial checks run by the program itself in child-process mode, at 1 and 2
#   workers (target: at most 1.25 times the floor);
# - the same checks as one CTest test each, listed by tarnwick_discover_checks' own discovery
#   script and run with ctest -j2 (aim: child-process mode at least 3 times faster);
# - the parent's peak resident memory at 1,000 and 10,000 checks (flat).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=$1
RUNS=${2:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
unset TEST_THREADS TEST_NOCAPTURE ALLOW_UNSTABLE BACKTRACE TARNWICK_HARD_TIME_LIMIT TEST_INVOKE

PROGRAM=$BIN/bench_isolated_checks_1000
median_of() {  # json command-index
    jq -r ".results[$2].median" "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The program and its floor side by side, at each worker count.
for workers in 1 2; do
    hyperfine -N --style none --warmup 1 --runs "$RUNS" --export-json "$WORK/w$workers.json" \
        "env TEST_INVOKE=trivial_00000 $BIN/floor_spawn $PROGRAM 1000 $workers" \
        "$PROGRAM --test-threads $workers" > /dev/null
done

# One CTest test per check, as tarnwick_discover_checks registers them.
mkdir -p "$WORK/ctest"
cmake -D "PROGRAM=$PROGRAM" -D "OUTPUT=$WORK/ctest/checks.cmake" -D "PREFIX=isolated/" \
    -D "PROPERTIES=" -D "SOURCE_DIR=$ROOT" -P "$ROOT/cmake/TarnwickDiscoverChecksScript.cmake"
echo "include(\"$WORK/ctest/checks.cmake\")" > "$WORK/ctest/CTestTestfile.cmake"
hyperfine -N -i --style none --warmup 1 --runs "$RUNS" --export-json "$WORK/ctest.json" \
    "ctest --test-dir $WORK/ctest -j2 --output-on-failure" "$PROGRAM --test-threads 2" > /dev/null

rss_kib() {  # command... ; the median peak resident memory of the parent, in KiB
    for _ in 1 2 3; do
        /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1
    done | sort -n | sed -n 2p
}
rss_1000=$(rss_kib "$BIN/bench_isolated_checks_1000" --test-threads 2)
rss_10000=$(rss_kib "$BIN/bench_isolated_checks_10000" --test-threads 2)

floor1=$(median_of "$WORK/w1.json" 0)
child1=$(median_of "$WORK/w1.json" 1)
floor2=$(median_of "$WORK/w2.json" 0)
child2=$(median_of "$WORK/w2.json" 1)
ctest2=$(median_of "$WORK/ctest.json" 0)
child_ctest=$(median_of "$WORK/ctest.json" 1)
echo "| Figure | Value | Target |"
echo "|---|---:|---:|"
printf '| floor, 1,000 starts at 1 worker | %.3f s | — |\n' "$floor1"
printf '| 1,000 checks in child processes at 1 worker | %.3f s | — |\n' "$child1"
printf '| … against the floor | %s× | ≤ 1.25× |\n' "$(ratio "$child1" "$floor1")"
printf '| floor, 1,000 starts at 2 workers | %.3f s | — |\n' "$floor2"
printf '| 1,000 checks in child processes at 2 workers | %.3f s | — |\n' "$child2"
printf '| … against the floor | %s× | ≤ 1.25× |\n' "$(ratio "$child2" "$floor2")"
printf '| the same checks through tarnwick_discover_checks and ctest -j2 | %.3f s | — |\n' "$ctest2"
printf '| … against child processes at 2 workers (same round) | %s× faster | ≥ 3× |\n' \
    "$(ratio "$ctest2" "$child_ctest")"
printf '| parent peak RSS, 1,000 checks | %s KiB | — |\n' "$rss_1000"
printf '| parent peak RSS, 10,000 checks | %s KiB | flat |\n' "$rss_10000"
echo
echo "Load at end: $(cut -d' ' -f1-3 /proc/loadavg)."
