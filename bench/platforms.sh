#!/usr/bin/env bash
# The two platforms side by side (runner/platform/): the same programs built once on linux_gnu
# and once on portable, with GCC on this machine, and measured alike: the default run of
# diag_fellmoor, 10,000 trivial checks, and 1,000 failing checks (a notice each; with
# BACKTRACE=1 a short trace each as well).
#
#   bench/platforms.sh            configures and builds build-bench/<platform>, then measures
#   SKIP_BUILD=1 bench/platforms.sh
#   RUNS=40 bench/platforms.sh    hyperfine runs per program (default 20)
#
# Figures as bench/run.sh takes them: user-space instructions from callgrind (repeatable to the
# instruction), peak resident memory from /usr/bin/time -v (median of 5 runs), and wall time
# from hyperfine -N with both platforms' programs in one run (medians), which moves with the
# machine's load.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=${RUNS:-20}
PLATFORMS=(linux_gnu portable)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
unset TEST_THREADS TEST_NOCAPTURE TEST_SHUFFLE TEST_SHUFFLE_SEED ALLOW_UNSTABLE BACKTRACE \
    TEST_TIME_UNIT TEST_TIME_INTEGRATION TEST_TIME_DOCTEST MIN_STACK TARNWICK_REUSED_WORKERS
for tool in hyperfine valgrind jq; do
    command -v "$tool" > /dev/null || "$ROOT/scripts/ensure-deps.sh" "$tool"
done
[ -x /usr/bin/time ] || "$ROOT/scripts/ensure-deps.sh" time

if [ -z "${SKIP_BUILD:-}" ]; then
    for platform in "${PLATFORMS[@]}"; do
        cmake -S "$ROOT" -B "$ROOT/build-bench/$platform" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=g++ -DTARNWICK_BENCH=ON -DTARNWICK_TESTS=OFF \
            "-DTARNWICK_RUNNER_PLATFORM=$platform" > "$WORK/configure.log"
        cmake --build "$ROOT/build-bench/$platform" -j2 \
            --target diag_fellmoor bench_trivial_checks bench_failing_checks > "$WORK/build.log" ||
            { cat "$WORK/build.log" >&2; exit 1; }
    done
fi

# label|command, the program named relative to a platform's bin/.
CASES=(
    "diag_fellmoor (default run)|diag_fellmoor"
    "10,000 trivial checks|bench_trivial_checks"
    "1,000 failing checks|bench_failing_checks"
    "1,000 failing checks, BACKTRACE=1|env BACKTRACE=1 @bench_failing_checks"
)

instructions() {  # [env VAR=value] program...
    local prefix=()
    if [ "$1" = env ]; then
        prefix=(env "$2")
        shift 2
    fi
    "${prefix[@]}" valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind" "$@" > /dev/null \
        2> "$WORK/callgrind.log" || true
    grep -oE 'Collected : [0-9]+' "$WORK/callgrind.log" | grep -oE '[0-9]+$'
}
peak_rss() {
    for _ in 1 2 3 4 5; do
        /usr/bin/time -v "$@" > /dev/null 2> "$WORK/time" || true
        awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time"
    done | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
command_for() {  # platform, program (a command to run it with may lead, ended by "@")
    local program=$2
    case $program in
    *@*) echo "${program%%@*}$ROOT/build-bench/$1/bin/${program#*@}" ;;
    *) echo "$ROOT/build-bench/$1/bin/$program" ;;
    esac
}

echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) processors, load at start" \
    "$(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| Program | Platform | User-space instructions | Peak RSS (KiB) | Wall (median) |"
echo "|---|---|---:|---:|---:|"
for entry in "${CASES[@]}"; do
    label=${entry%%|*}
    program=${entry#*|}
    commands=()
    for platform in "${PLATFORMS[@]}"; do
        commands+=("$(command_for "$platform" "$program")")
    done
    hyperfine -N -w 3 -r "$RUNS" -i --export-json "$WORK/wall.json" "${commands[@]}" > /dev/null 2>&1
    for i in "${!PLATFORMS[@]}"; do
        read -r -a cmd <<< "${commands[$i]}"
        wall=$(jq -r ".results[$i].median * 1000 | . * 100 | round / 100" "$WORK/wall.json")
        echo "| $label | ${PLATFORMS[$i]} | $(instructions "${cmd[@]}") | $(peak_rss "${cmd[@]}") |" \
            "$wall ms |"
    done
done
