#!/usr/bin/env bash
# Whole-process measurements of the diagnostic program, the runner's bench programs, the floors
# and the GoogleTest peer, with each target's verdict.
#
#   bench/run.sh                      configure and build BUILD_DIR (default: build) with the
#                                     bench programs, then measure
#   BUILD_DIR=build-x bench/run.sh    another build directory
#   SKIP_BUILD=1 bench/run.sh         measure what is built
#   RUNS=20 bench/run.sh              hyperfine runs for the long programs (default 10)
#   ROUNDS=5 bench/run.sh             side-by-side rounds per target ratio (default 3)
#   GROWTH_RUNS=5 bench/run.sh        runs per point of the growth plot (default 3)
#   PLOT=growth.png bench/run.sh      where the growth plot goes (default bench/growth.png)
#
# Figures: user-space instructions from callgrind (repeatable to the instruction, the figure to
# compare across changes); peak resident memory from /usr/bin/time -v (median of TIME_RUNS
# runs); wall time (median) and CPU time (mean user + system) from hyperfine, whose resolution
# /usr/bin/time lacks; wall-time ratios from side-by-side hyperfine runs (medians), since
# absolute times of a few milliseconds move with the machine's load. The results table goes to
# standard output and to BUILD_DIR/bench-results.md.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
RUNS=${RUNS:-10}
ROUNDS=${ROUNDS:-3}
SHORT_RUNS=${SHORT_RUNS:-200}
TIME_RUNS=${TIME_RUNS:-5}
TRACE_RUNS=${TRACE_RUNS:-20}
GROWTH_RUNS=${GROWTH_RUNS:-3}
PLOT=${PLOT:-$ROOT/bench/growth.png}
BIN=$BUILD_DIR/bin
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The runner's settings come from the environment too; measure its defaults.
unset TEST_THREADS TEST_NOCAPTURE TEST_SHUFFLE TEST_SHUFFLE_SEED ALLOW_UNSTABLE BACKTRACE \
    TEST_TIME_UNIT TEST_TIME_INTEGRATION TEST_TIME_DOCTEST MIN_STACK TARNWICK_REUSED_WORKERS

# ---- tools ----
need_package() {  # command package
    if ! command -v "$1" > /dev/null 2>&1; then
        echo "installing $2" >&2
        if [ -z "${APT_UPDATED:-}" ]; then
            apt-get update -qq
            APT_UPDATED=1
        fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" > /dev/null
    fi
}
need_package hyperfine hyperfine
need_package valgrind valgrind
need_package jq jq
[ -x /usr/bin/time ] || need_package /usr/bin/time time
need_package gnuplot gnuplot-nox
need_package strace strace
need_package perf linux-perf

# ---- build ----
if [ -z "${SKIP_BUILD:-}" ]; then
    # The bench build places the functions of a default run at the front of the text.
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARNWICK_BENCH=ON -DTARNWICK_HOT_TEXT=ON > "$WORK/configure.log"
    cmake --build "$BUILD_DIR" --target bench_programs -j2 > "$WORK/build.log" ||
        { cat "$WORK/build.log" >&2; exit 1; }
fi

WORKERS=$(nproc)

# ---- measuring ----
instructions() {  # label command... ; prints the user-space instruction count
    local label=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.$label" "$@" \
        > /dev/null 2> "$WORK/callgrind.$label.log" || true
    grep -oE 'Collected : [0-9]+' "$WORK/callgrind.$label.log" | grep -oE '[0-9]+$'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Median peak RSS in KiB.
peak_rss() {  # label command...
    local label=$1
    shift
    : > "$WORK/time.$label"
    for _ in $(seq "$TIME_RUNS"); do
        /usr/bin/time -v "$@" > /dev/null 2> "$WORK/time.$label.one" || true
        awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.$label.one" \
            >> "$WORK/time.$label"
    done
    median < "$WORK/time.$label"
}

# Median of three `strace -f -c` totals: the system calls of the process and all its threads
# (the run loop's waits make the count move by a few from run to run).
syscall_count() {  # command...
    for _ in 1 2 3; do
        strace -f -c -o "$WORK/strace.out" "$@" > /dev/null 2>&1 || true
        awk '$NF == "total" { print $4 }' "$WORK/strace.out"
    done | median
}

# Mean page faults over 40 runs (`perf stat`), rounded.
page_faults() {  # command...
    perf stat -r 40 -x, -o "$WORK/perf.out" -e page-faults "$@" > /dev/null 2>&1 || true
    awk -F, '$3 == "page-faults" { printf "%.0f\n", $1 }' "$WORK/perf.out"
}

# Extra hyperfine flags: -i for the fixtures whose check fails on purpose (exit status 101).
HYPERFINE_EXTRA=()

# Median wall seconds and mean CPU seconds (user + system) of one program alone.
wall_cpu() {  # label runs command line
    hyperfine -N --style none ${HYPERFINE_EXTRA[@]+"${HYPERFINE_EXTRA[@]}"} --warmup 1 \
        --runs "$2" --export-json "$WORK/alone.$1.json" "$3" \
        > "$WORK/alone.$1.log" 2>&1 || { cat "$WORK/alone.$1.log" >&2; exit 1; }
    jq -r '.results[0] | "\(.median) \(.user + .system)"' "$WORK/alone.$1.json"
}

# Side-by-side hyperfine run; afterwards median_of NAME gives a command's median seconds.
side_by_side() {  # label runs warmup command...
    local label=$1 runs=$2 warmup=$3
    shift 3
    hyperfine -N --style none ${HYPERFINE_EXTRA[@]+"${HYPERFINE_EXTRA[@]}"} --warmup "$warmup" \
        --runs "$runs" --export-json "$WORK/hyperfine.$label.json" "$@" \
        > "$WORK/hyperfine.$label.log" 2>&1 ||
        { cat "$WORK/hyperfine.$label.log" >&2; exit 1; }
}
median_of() {  # label command
    jq -r --arg c "$2" '.results[] | select(.command == $c) | .median' \
        "$WORK/hyperfine.$1.json"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The ratio of two commands' medians over ROUNDS side-by-side runs, the order swapped every
# round, so that load coming or going during one run does not decide the figure. Prints the
# median ratio and the rounds' range as "median (min–max)"; median_ratio_of takes the median.
paired_ratio() {  # label runs warmup numerator denominator
    local label=$1 runs=$2 warmup=$3 a=$4 b=$5 round
    : > "$WORK/ratios.$label"
    for round in $(seq "$ROUNDS"); do
        if [ $((round % 2)) -eq 1 ]; then
            side_by_side "$label.$round" "$runs" "$warmup" "$a" "$b"
        else
            side_by_side "$label.$round" "$runs" "$warmup" "$b" "$a"
        fi
        ratio "$(median_of "$label.$round" "$a")" "$(median_of "$label.$round" "$b")" \
            >> "$WORK/ratios.$label"
        echo >> "$WORK/ratios.$label"
    done
    sort -g "$WORK/ratios.$label" | awk 'NF { v[++n] = $1 }
        END { printf "%s (%s–%s)\n", v[int((n + 1) / 2)], v[1], v[n] }'
}
median_ratio_of() { printf '%s' "${1%% *}"; }
verdict() {  # value limit -> met/MISSED (value <= limit)
    awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "MISSED" }'
}

DIAG=$BIN/diag_fellmoor
TRIVIAL=$BIN/bench_trivial_checks
REUSED=$BIN/bench_reused_checks
GTEST_TRIVIAL=$BIN/peer_gtest_trivial
BUSY=$BIN/bench_busy_checks
CHURN=$BIN/floor_thread_churn

# Programs and how they are run: label|command line.
PROGRAMS=(
    "floor: empty C program, static|$BIN/floor_empty"
    "floor: four threads, checks' arithmetic, six lines, static|$BIN/floor_four_threads"
    "peer: the four checks under GoogleTest|$BIN/peer_gtest"
    "diag_fellmoor (default run; fully static, position-independent)|$DIAG"
    "diag_fellmoor --list|$DIAG --list"
    "diag_fellmoor, shared C library|$BIN/bench_diag_shared_libc"
    "diag_fellmoor, fully static, not position-independent|$BIN/bench_diag_static"
    "diag_fellmoor without the hot-text script|$BIN/bench_diag_plain_text"
    "floor: 10,000 named threads, one at a time|$CHURN 1"
    "floor: 10,000 named threads, $WORKERS at a time|$CHURN $WORKERS"
    "10,000 trivial checks --test-threads 1|$TRIVIAL --test-threads 1"
    "10,000 trivial checks (default: $WORKERS workers)|$TRIVIAL"
    "10,000 trivial checks on reused workers --test-threads 1|$REUSED --test-threads 1"
    "10,000 trivial checks on reused workers ($WORKERS workers)|$REUSED"
    "peer: the 10,000 trivial checks under GoogleTest|$GTEST_TRIVIAL"
    "1,000 checks of 1 ms CPU --test-threads 1|$BUSY --test-threads 1"
    "1,000 checks of 1 ms CPU (default: $WORKERS workers)|$BUSY"
)

{
    echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(uname -n), $(nproc) processors" \
        "($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'))."
    echo "Load at start: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo
    echo "| Program | User-space instructions | Wall (median) | CPU (mean) | Peak RSS |"
    echo "|---|---:|---:|---:|---:|"
} > "$WORK/table.md"

declare -A IR RSS
for entry in "${PROGRAMS[@]}"; do
    label=${entry%%|*}
    read -r -a cmd <<< "${entry#*|}"
    key=$(printf '%s' "$label" | tr -c 'a-zA-Z0-9' '_')
    # Burning CPU time runs 50 times slower under callgrind and says nothing an instruction
    # count could; everything else is counted.
    if [[ $label == *"1 ms CPU"* ]]; then
        ir="—"
    else
        ir=$(instructions "$key" "${cmd[@]}")
    fi
    rss=$(peak_rss "$key" "${cmd[@]}")
    case $label in
        *10,000*|*1,000*) runs=$TIME_RUNS ;;
        *) runs=$SHORT_RUNS ;;
    esac
    read -r wall cpu <<< "$(wall_cpu "$key" "$runs" "${entry#*|}")"
    IR[$label]=$ir
    RSS[$label]=$rss
    printf '| %s | %s | %.2f ms | %.2f ms | %.2f MiB |\n' "$label" \
        "$(printf '%s' "$ir" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')" \
        "$(awk -v s="$wall" 'BEGIN { print s * 1000 }')" \
        "$(awk -v s="$cpu" 'BEGIN { print s * 1000 }')" \
        "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" >> "$WORK/table.md"
done

# ---- side by side ----
side_by_side short "$SHORT_RUNS" 10 "$DIAG" "$BIN/peer_gtest" "$BIN/floor_four_threads" \
    "$BIN/bench_diag_shared_libc" "$BIN/floor_empty"

diag_s=$(median_of short "$DIAG")
gtest_s=$(median_of short "$BIN/peer_gtest")
floor4_s=$(median_of short "$BIN/floor_four_threads")
shared_s=$(median_of short "$BIN/bench_diag_shared_libc")
empty_s=$(median_of short "$BIN/floor_empty")
r_floor4=$(paired_ratio floor4 "$SHORT_RUNS" 10 "$DIAG" "$BIN/floor_four_threads")
r_hot_text=$(paired_ratio hot_text "$SHORT_RUNS" 10 "$DIAG" "$BIN/bench_diag_plain_text")
r_serial=$(paired_ratio serial "$RUNS" 1 "$TRIVIAL --test-threads 1" "$CHURN 1")
r_parallel=$(paired_ratio parallel "$RUNS" 1 "$TRIVIAL" "$CHURN $WORKERS")
r_busy=$(paired_ratio busy "$RUNS" 1 "$BUSY" "$BUSY --test-threads 1")
r_reused=$(paired_ratio reused "$RUNS" 1 "$REUSED" "$GTEST_TRIVIAL")
r_reused_1=$(paired_ratio reused_1 "$RUNS" 1 "$REUSED --test-threads 1" "$GTEST_TRIVIAL")

# ---- reused workers at every worker count, beside the fastest peer ----
# One side-by-side run of the peers running the same 10,000 tests and the reused workers at each
# count from 1 to the processors; the fastest peer's median is the bar at every count, and each
# count is also held against half its workers. The busy checks on reused workers at the full
# count against the same checks on a thread each: real work keeps its scaling.
REUSED_BUSY=$BIN/bench_reused_busy_checks
PEERS=("$GTEST_TRIVIAL")
for peer in peer_catch2_trivial peer_doctest_trivial; do
    [ -x "$BIN/$peer" ] && PEERS+=("$BIN/$peer")
done
scaling_cmds=("${PEERS[@]}")
for n in $(seq "$WORKERS"); do
    scaling_cmds+=("$REUSED --test-threads $n")
done
side_by_side scaling "$RUNS" 2 "${scaling_cmds[@]}"
fastest_peer=""
fastest_peer_s=""
for peer in "${PEERS[@]}"; do
    s=$(median_of scaling "$peer")
    if [ -z "$fastest_peer_s" ] || awk -v a="$s" -v b="$fastest_peer_s" 'BEGIN { exit !(a < b) }'; then
        fastest_peer=$(basename "$peer")
        fastest_peer_s=$s
    fi
done
r_reused_busy=$(paired_ratio reused_busy "$RUNS" 1 "$REUSED_BUSY" "$BUSY")

# ---- kernel work of the default run, beside the four-thread floor's ----
diag_calls=$(syscall_count "$DIAG")
floor_calls=$(syscall_count "$BIN/floor_four_threads")
diag_faults=$(page_faults "$DIAG")
plain_text_faults=$(page_faults "$BIN/bench_diag_plain_text")
floor_faults=$(page_faults "$BIN/floor_four_threads")

# ---- failing checks: a large output, many traces ----
# Their checks fail on purpose (exit status 101). A failing check's 100 MiB of output is reported
# in each format to /dev/null (hyperfine's output), against the same bytes written once by a
# program without any runner; a thousand failures with short traces against a thousand passes.
HYPERFINE_EXTRA=(-i)
LARGE_BYTES=$((100 * 1024 * 1024))
LARGE_FORMATS=(default json junit)
declare -A LARGE_CMD=(
    [default]="$BIN/bench_large_output"
    [json]="env ALLOW_UNSTABLE=1 $BIN/bench_large_output -Zunstable-options --format json"
    [junit]="env ALLOW_UNSTABLE=1 $BIN/bench_large_output -Zunstable-options --format junit"
)
declare -A R_LARGE LARGE_RSS LARGE_WALL
read -r floor_large_wall _ <<< "$(wall_cpu floor_large "$RUNS" "$BIN/floor_large_output")"
floor_large_rss=$(peak_rss floor_large "$BIN/floor_large_output")
for format in "${LARGE_FORMATS[@]}"; do
    read -r -a cmd <<< "${LARGE_CMD[$format]}"
    LARGE_RSS[$format]=$(peak_rss "large_$format" "${cmd[@]}")
    read -r LARGE_WALL[$format] _ <<< "$(wall_cpu "large_$format" "$RUNS" "${LARGE_CMD[$format]}")"
    R_LARGE[$format]=$(paired_ratio "large_$format" "$RUNS" 1 "${LARGE_CMD[$format]}" \
        "$BIN/floor_large_output")
done
r_failures=$(paired_ratio failures "$RUNS" 1 "env BACKTRACE=1 $BIN/bench_failing_checks" \
    "$BIN/bench_trivial_checks_1000")
HYPERFINE_EXTRA=()

# ---- growth ----
# Trivial checks by the thousand, ten thousand and hundred thousand at the default worker count:
# a new thread per check against the thread floor creating as many threads as many at a time,
# and reused workers against GoogleTest running the same tests. Wall time per check and peak
# memory, tabled and plotted.
declare -A GROWTH_PROGRAM=(
    [1000]="$BIN/bench_trivial_checks_1000"
    [10000]="$TRIVIAL"
    [100000]="$BIN/bench_trivial_checks_100000"
)
declare -A GROWTH_REUSED=(
    [1000]="$BIN/bench_reused_checks_1000"
    [10000]="$REUSED"
    [100000]="$BIN/bench_reused_checks_100000"
)
declare -A GROWTH_GTEST=(
    [1000]="$BIN/peer_gtest_trivial_1000"
    [10000]="$GTEST_TRIVIAL"
    [100000]="$BIN/peer_gtest_trivial_100000"
)
# Columns: checks, then µs per check of the runner, the floor, reused workers and GoogleTest,
# then the peak RSS in MiB of the same four.
: > "$WORK/growth.dat"
for count in 1000 10000 100000; do
    read -r runner_wall _ <<< "$(wall_cpu "growth_$count" "$GROWTH_RUNS" "${GROWTH_PROGRAM[$count]}")"
    read -r floor_wall _ <<< "$(wall_cpu "growth_floor_$count" "$GROWTH_RUNS" \
        "$CHURN $WORKERS $count")"
    read -r reused_wall _ <<< "$(wall_cpu "growth_reused_$count" "$GROWTH_RUNS" \
        "${GROWTH_REUSED[$count]}")"
    read -r gtest_wall _ <<< "$(wall_cpu "growth_gtest_$count" "$GROWTH_RUNS" \
        "${GROWTH_GTEST[$count]}")"
    runner_rss=$(peak_rss "growth_$count" "${GROWTH_PROGRAM[$count]}")
    floor_rss=$(peak_rss "growth_floor_$count" "$CHURN" "$WORKERS" "$count")
    reused_rss=$(peak_rss "growth_reused_$count" "${GROWTH_REUSED[$count]}")
    gtest_rss=$(peak_rss "growth_gtest_$count" "${GROWTH_GTEST[$count]}")
    awk -v n="$count" -v rw="$runner_wall" -v fw="$floor_wall" -v uw="$reused_wall" \
        -v gw="$gtest_wall" -v rr="$runner_rss" -v fr="$floor_rss" -v ur="$reused_rss" \
        -v gr="$gtest_rss" 'BEGIN { printf "%d %.3f %.3f %.3f %.3f %.2f %.2f %.2f %.2f\n", n,
            rw / n * 1e6, fw / n * 1e6, uw / n * 1e6, gw / n * 1e6, rr / 1024, fr / 1024,
            ur / 1024, gr / 1024 }' >> "$WORK/growth.dat"
done
growth_field() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$WORK/growth.dat"; }
growth_time_ratio=$(ratio "$(growth_field 100000 2)" "$(growth_field 1000 2)")
# KiB per check from the peak memory's growth, as bytes.
growth_bytes_per_check=$(awk -v a="$(growth_field 1000 6)" -v b="$(growth_field 100000 6)" \
    'BEGIN { printf "%.0f", (b - a) * 1024 * 1024 / 99000 }')
cp "$WORK/growth.dat" "$BUILD_DIR/growth.dat"
gnuplot <<PLOT
set terminal pngcairo size 1000,420 font ",10"
set output "$PLOT"
set multiplot layout 1,2 title "Trivial checks at $WORKERS workers ($(date -u '+%Y-%m-%d'), $(nproc) processors)"
set logscale x
set xrange [700:145000]
set xlabel "checks (threads)"
set key top left
set grid
set xtics ("1,000" 1000, "10,000" 10000, "100,000" 100000)
set ylabel "wall time per check (µs)"
set logscale y
plot "$WORK/growth.dat" using 1:2 with linespoints title "diag runner, a thread per check", \
     "$WORK/growth.dat" using 1:3 with linespoints title "thread floor", \
     "$WORK/growth.dat" using 1:4 with linespoints title "diag runner, reused workers", \
     "$WORK/growth.dat" using 1:5 with linespoints title "GoogleTest, same tests"
unset logscale y
set ylabel "peak resident memory (MiB)"
set yrange [0:*]
plot "$WORK/growth.dat" using 1:6 with linespoints title "diag runner, a thread per check", \
     "$WORK/growth.dat" using 1:7 with linespoints title "thread floor", \
     "$WORK/growth.dat" using 1:8 with linespoints title "diag runner, reused workers", \
     "$WORK/growth.dat" using 1:9 with linespoints title "GoogleTest, same tests"
unset multiplot
PLOT

"$BIN/bench_trace_latency" "$BIN/bench_first_trace" "$TRACE_RUNS" > "$WORK/trace.txt"
trace_field() { awk -v m="$1" -v w="$2" -v f="$3" '$1 == m && $2 == w {
    for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == f) print kv[2] } }' \
    "$WORK/trace.txt"; }
trace_end=$(trace_field no-capture trace_end median_us)
trace_end_max=$(trace_field no-capture trace_end max_us)
trace_header=$(trace_field no-capture header median_us)
failed_line=$(trace_field capture failed_line median_us)

DIAG_LABEL="diag_fellmoor (default run; fully static, position-independent)"
diag_ir=${IR[$DIAG_LABEL]}
diag_rss=${RSS[$DIAG_LABEL]}
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
{
    echo
    echo "Side by side (ratios of hyperfine medians; targets: median of $ROUNDS rounds, range in"
    echo "brackets; the rows without a target come from one run of all five short programs):"
    echo
    echo "| Comparison | Ratio | Target | Verdict |"
    echo "|---|---:|---:|---|"
    printf '| diag_fellmoor / four-thread floor | %s | ≤ 1.05 | %s |\n' "$r_floor4" \
        "$(verdict "$(median_ratio_of "$r_floor4")" 1.05)"
    printf '| diag_fellmoor / GoogleTest peer (%s ms / %s ms) | %s | — | — |\n' "$(ms "$diag_s")" \
        "$(ms "$gtest_s")" "$(ratio "$diag_s" "$gtest_s")"
    printf '| diag_fellmoor / four-thread floor, in the one run | %s | — | — |\n' \
        "$(ratio "$diag_s" "$floor4_s")"
    printf '| diag_fellmoor with the shared C library / fully static | %s | — | — |\n' \
        "$(ratio "$shared_s" "$diag_s")"
    printf '| diag_fellmoor / empty C program | %s | — | — |\n' "$(ratio "$diag_s" "$empty_s")"
    printf '| diag_fellmoor / the same without the hot-text script | %s | — | — |\n' "$r_hot_text"
    printf '| 10,000 trivial checks at 1 / thread floor one at a time | %s | ≤ 1.05 | %s |\n' \
        "$r_serial" "$(verdict "$(median_ratio_of "$r_serial")" 1.05)"
    printf '| 10,000 trivial checks at %s / thread floor %s at a time | %s | ≤ 1.08 | %s |\n' \
        "$WORKERS" "$WORKERS" "$r_parallel" "$(verdict "$(median_ratio_of "$r_parallel")" 1.08)"
    printf '| 1,000 checks of 1 ms at %s / at 1 | %s | ≤ 0.55 | %s |\n' "$WORKERS" "$r_busy" \
        "$(verdict "$(median_ratio_of "$r_busy")" 0.55)"
    printf '| 10,000 trivial checks on %s reused workers / GoogleTest, same tests | %s | ≤ 1.00 | %s |\n' \
        "$WORKERS" "$r_reused" "$(verdict "$(median_ratio_of "$r_reused")" 1.00)"
    printf '| 10,000 trivial checks on 1 reused worker / GoogleTest, same tests | %s | — | — |\n' \
        "$r_reused_1"
    printf '| 1,000 checks of 1 ms on %s reused workers / on a thread each | %s | ≤ 1.05 | %s |\n' \
        "$WORKERS" "$r_reused_busy" "$(verdict "$(median_ratio_of "$r_reused_busy")" 1.05)"
    for format in "${LARGE_FORMATS[@]}"; do
        printf '| 100 MiB of output, %s report / written once (%s ms / %s ms) | %s | ≤ 2 | %s |\n' \
            "$format" "$(ms "${LARGE_WALL[$format]}")" "$(ms "$floor_large_wall")" \
            "${R_LARGE[$format]}" "$(verdict "$(median_ratio_of "${R_LARGE[$format]}")" 2)"
    done
    printf '| 1,000 failing checks with BACKTRACE=1 / 1,000 passing | %s | ≤ 3 | %s |\n' \
        "$r_failures" "$(verdict "$(median_ratio_of "$r_failures")" 3)"
    echo
    echo "Reused workers at every worker count, 10,000 trivial checks, one side-by-side run"
    echo "(medians; the peers: $(for p in "${PEERS[@]}"; do printf '%s %s ms, ' "$(basename "$p")" \
        "$(ms "$(median_of scaling "$p")")"; done | sed 's/, $//'); fastest $fastest_peer):"
    echo
    echo "| Workers | Median | / fastest peer (≤ 1.00) | / at half the workers (≤ 1.05) |"
    echo "|---:|---:|---:|---:|"
    for n in $(seq "$WORKERS"); do
        s=$(median_of scaling "$REUSED --test-threads $n")
        r=$(ratio "$s" "$fastest_peer_s")
        if [ "$n" -ge 2 ]; then
            h=$(ratio "$s" "$(median_of scaling "$REUSED --test-threads $((n / 2))")")
            half="$h $(verdict "$h" 1.05)"
        else
            half="—"
        fi
        printf '| %s | %s ms | %s %s | %s |\n' "$n" "$(ms "$s")" "$r" "$(verdict "$r" 1.00)" "$half"
    done
    echo
    echo "Absolute targets:"
    echo
    echo "| Figure | Value | Target | Verdict |"
    echo "|---|---:|---:|---|"
    printf '| diag_fellmoor default run, user-space instructions | %s | ≤ 175,000 | %s |\n' \
        "$diag_ir" "$(verdict "$diag_ir" 175000)"
    printf '| diag_fellmoor default run, peak RSS | %s KiB | ≤ 1,638 KiB (1.6 MiB) | %s |\n' \
        "$diag_rss" "$(verdict "$diag_rss" 1638)"
    printf '| diag_fellmoor default run, system calls (strace -f -c, median of 3; floor %s) | %s | ≤ %s | %s |\n' \
        "$floor_calls" "$diag_calls" "$((floor_calls + 10))" \
        "$(verdict "$diag_calls" "$((floor_calls + 10))")"
    printf '| diag_fellmoor default run, page faults (perf stat, mean of 40; floor %s) | %s | ≤ %s | %s |\n' \
        "$floor_faults" "$diag_faults" "$((floor_faults + 5))" \
        "$(verdict "$diag_faults" "$((floor_faults + 5))")"
    printf '| the same without the hot-text script, page faults | %s | — | — |\n' \
        "$plain_text_faults"
    for format in "${LARGE_FORMATS[@]}"; do
        printf '| 100 MiB of output, %s report, peak RSS / output size | %s | ≤ 2.5 | %s |\n' \
            "$format" "$(awk -v k="${LARGE_RSS[$format]}" -v b="$LARGE_BYTES" \
                'BEGIN { printf "%.2f", k * 1024 / b }')" \
            "$(verdict "$(awk -v k="${LARGE_RSS[$format]}" -v b="$LARGE_BYTES" \
                'BEGIN { print k * 1024 / b }')" 2.5)"
    done
    printf '| the same bytes written once, peak RSS / output size | %s | — | — |\n' \
        "$(awk -v k="$floor_large_rss" -v b="$LARGE_BYTES" 'BEGIN { printf "%.2f", k * 1024 / b }')"
    printf '| time per check at 100,000 / at 1,000 checks | %s | ≤ 1.1 | %s |\n' \
        "$growth_time_ratio" "$(verdict "$growth_time_ratio" 1.1)"
    printf '| peak memory growth per passing check, 1,000 to 100,000 checks | %s bytes | ≤ 512 bytes | %s |\n' \
        "$growth_bytes_per_check" "$(verdict "$growth_bytes_per_check" 512)"
    printf '| first short trace complete after the failure (median of %s; max %s µs) | %s µs | ≤ 10,000 µs | %s |\n' \
        "$TRACE_RUNS" "$trace_end_max" "$trace_end" "$(verdict "$trace_end" 10000)"
    printf '| its notice header out after the failure (median) | %s µs | — | — |\n' "$trace_header"
    printf '| with capture, the FAILED line out after the failure (median) | %s µs | — | — |\n' \
        "$failed_line"
    echo
    echo "Growth (wall time per check and peak RSS; plotted in $(basename "$PLOT")):"
    echo
    echo "| Checks | µs per check: runner | floor | reused workers | GoogleTest | Peak RSS: runner | floor | reused workers | GoogleTest |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    awk '{ printf "| %d | %.1f | %.1f | %.1f | %.1f | %.2f MiB | %.2f MiB | %.2f MiB | %.2f MiB |\n",
        $1, $2, $3, $4, $5, $6, $7, $8, $9 }' "$WORK/growth.dat"
    echo
    echo "Load at end: $(cut -d' ' -f1-3 /proc/loadavg)."
} >> "$WORK/table.md"

{
    echo
    echo "Checks in child processes (bench/isolation.sh):"
    echo
    "$ROOT/bench/isolation.sh" "$BIN" "$RUNS"
} >> "$WORK/table.md"

cp "$WORK/table.md" "$BUILD_DIR/bench-results.md"
cat "$WORK/table.md"
