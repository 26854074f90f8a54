#!/usr/bin/env bash
# What checks cost an adopter to build: the same generated files compiled and linked with the
# installed runner and with the installed GoogleTest, and with Catch2 and doctest where Debian's
# packages of them are on the machine (bench only). A heavier public header, a larger archive or
# more debug information shows here.
#
#   bench/compile.sh                    installs BUILD_DIR (default: build) into a scratch prefix,
#                                       generates the files, builds and times them
#   BUILD_DIR=build-x bench/compile.sh  another build directory (built, with its install target)
#   RUNS=5 bench/compile.sh             timed compiles and links per command (default 3)
#   QUICK=1 bench/compile.sh            one run at -O0 -g of the files of one and of 100 checks
#                                       and the link, in seconds (what CI runs: make compile-cost)
#   MEASURE=instructions bench/compile.sh
#                                       the instructions each compile and link executes, counted
#                                       by callgrind (driver and compiler together; one run, since
#                                       the count does not move with the machine's load), in
#                                       place of CPU seconds; the peak memory is then callgrind's
#   KINDS_ONLY="one hundred" FRAMEWORKS_ONLY="runner doctest" bench/compile.sh
#                                       only these files (one, hundred, thousand, assertions) and
#                                       frameworks, the last one the base of the ratios
#
# Each figure is the median CPU time (user + system, perf's task-clock) of one compiler or linker
# run, and its peak resident memory (/usr/bin/time): CPU time stays meaningful on a machine shared with other
# builds, where wall time does not. Frameworks alternate within every round. The commands are
# those CMake writes for an adopter's project (find_package and the framework's own target), at
# -O0 -g and at -O2 without -g.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
RUNS=${RUNS:-3}
KINDS=(one hundred thousand assertions)
if [ -n "${QUICK:-}" ]; then
    RUNS=1
    KINDS=(one hundred)
fi
if [ -n "${KINDS_ONLY:-}" ]; then read -ra KINDS <<< "$KINDS_ONLY"; fi
WORK=$(mktemp -d)
# KEEP_WORK=1 keeps the generated project and its builds, and says where.
if [ -n "${KEEP_WORK:-}" ]; then echo "work: $WORK" >&2; else trap 'rm -rf "$WORK"' EXIT; fi

MEASURE=${MEASURE:-cpu}
TOOLS=(perf:linux-perf /usr/bin/time:time)
if [ "$MEASURE" = instructions ]; then
    RUNS=1
    TOOLS+=(valgrind:valgrind)
fi
for tool in "${TOOLS[@]}"; do
    if ! command -v "${tool%%:*}" > /dev/null 2>&1; then
        echo "installing ${tool#*:}" >&2
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${tool#*:}" > /dev/null
    fi
done

cmake --build "$BUILD_DIR" --target installable > "$WORK/build.log" ||
    { cat "$WORK/build.log" >&2; exit 1; }
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" > "$WORK/install.log"

FRAMEWORKS=(runner gtest)
[ -f /usr/include/catch2/catch.hpp ] && FRAMEWORKS+=(catch2)
[ -f /usr/include/doctest/doctest.h ] && FRAMEWORKS+=(doctest)
if [ -n "${FRAMEWORKS_ONLY:-}" ]; then read -ra FRAMEWORKS <<< "$FRAMEWORKS_ONLY"; fi

# ---- the files ----
header() {  # framework
    case $1 in
        runner) echo '#include "tarnwick/runner.hpp"' ;;
        gtest) echo '#include <gtest/gtest.h>' ;;
        catch2) echo '#include <catch2/catch.hpp>' ;;
        doctest) echo '#include <doctest/doctest.h>' ;;
    esac
}
# A check named $2 whose body is $3.
check() {  # framework name body
    case $1 in
        runner) printf 'TARNWICK_CHECK(%s) {\n%s}\n' "$2" "$3" ;;
        gtest) printf 'TEST(Generated, %s) {\n%s}\n' "$2" "$3" ;;
        catch2 | doctest) printf 'TEST_CASE("%s") {\n%s}\n' "$2" "$3" ;;
    esac
}
# One equality assertion of an int that the compiler cannot fold.
assertion() {  # framework index
    case $1 in
        runner) printf '    TARNWICK_ASSERT_EQ(value + %d, %d);\n' "$2" "$(($2 + 7))" ;;
        gtest) printf '    ASSERT_EQ(value + %d, %d);\n' "$2" "$(($2 + 7))" ;;
        catch2 | doctest) printf '    REQUIRE(value + %d == %d);\n' "$2" "$(($2 + 7))" ;;
    esac
}
checks_file() {  # framework file checks assertions-per-check prefix
    local fw=$1 out=$2 count=$3 per=$4 prefix=$5 i j body
    {
        header "$fw"
        echo 'namespace { volatile int seven = 7; }'
        for ((i = 0; i < count; i++)); do
            body='    const int value = seven;
'
            for ((j = 0; j < per; j++)); do
                body+=$(assertion "$fw" "$j")$'\n'
            done
            check "$fw" "${prefix}_$i" "$body"
        done
    } > "$out"
}

mkdir -p "$WORK/src"
for fw in "${FRAMEWORKS[@]}"; do
    d=$WORK/src/$fw
    mkdir -p "$d"
    checks_file "$fw" "$d/one.cpp" 1 1 one
    checks_file "$fw" "$d/hundred.cpp" 100 1 hundred
    if [ -z "${QUICK:-}" ]; then
        checks_file "$fw" "$d/thousand.cpp" 1000 1 thousand
        checks_file "$fw" "$d/assertions.cpp" 1 1000 assertions
    fi
    for k in $(seq 0 9); do
        checks_file "$fw" "$d/part$k.cpp" 100 1 "part${k}"
    done
done
# doctest's main is a file of the project; the others bring theirs in a library.
printf '#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN\n#include <doctest/doctest.h>\n' \
    > "$WORK/src/doctest_main.cpp"

cat > "$WORK/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(compile_cost LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(tarnwick_runner CONFIG REQUIRED PATHS "$WORK/prefix" NO_DEFAULT_PATH)
find_package(GTest REQUIRED)
find_package(Catch2 2 QUIET CONFIG)
find_package(doctest QUIET CONFIG)
set(main_runner tarnwick::runner_main)
set(main_gtest GTest::gtest_main)
set(main_catch2 Catch2::Catch2WithMain)
set(main_doctest doctest::doctest)
foreach(fw ${FRAMEWORKS[*]})
  set(extra)
  if(fw STREQUAL "doctest")
    set(extra doctest_main.cpp)
  endif()
  foreach(kind ${KINDS[*]})
    add_executable(\${fw}_\${kind} \${fw}/\${kind}.cpp \${extra})
    target_link_libraries(\${fw}_\${kind} PRIVATE \${main_\${fw}})
  endforeach()
  set(parts)
  foreach(k RANGE 9)
    list(APPEND parts \${fw}/part\${k}.cpp)
  endforeach()
  add_executable(\${fw}_ten \${parts} \${extra})
  target_link_libraries(\${fw}_ten PRIVATE \${main_\${fw}})
endforeach()
CMAKE

LEVELS=(O0g O2)
[ -n "${QUICK:-}" ] && LEVELS=(O0g)
declare -A LEVEL_FLAGS=([O0g]="-O0 -g" [O2]="-O2")
for level in "${LEVELS[@]}"; do
    cmake -S "$WORK/src" -B "$WORK/$level" -G Ninja -DCMAKE_BUILD_TYPE= \
        "-DCMAKE_CXX_FLAGS=${LEVEL_FLAGS[$level]}" > "$WORK/$level.configure.log" ||
        { cat "$WORK/$level.configure.log" >&2; exit 1; }
    # Only the programs of ten files are built whole; the timed compiles below make the rest.
    ninja -C "$WORK/$level" -j8 $(printf '%s_ten ' "${FRAMEWORKS[@]}") > "$WORK/$level.build.log" ||
        { cat "$WORK/$level.build.log" >&2; exit 1; }
done

# The command CMake runs to make an output, from the build directory.
command_for() {  # level output
    ninja -C "$WORK/$1" -t commands "$2" | tail -1
}
object_of() {  # framework file
    echo "CMakeFiles/${1}_${2%%[0-9]*}.dir/$1/$2.cpp.o" |
        sed 's/_part.dir/_ten.dir/'
}

# Median CPU seconds and peak KiB of one command, over RUNS runs; the rounds alternate between
# the commands given, so that load coming or going falls on all of them.
declare -A CPU RSS
time_side_by_side() {  # level key=command...
    local level=$1 round entry key
    shift
    for round in $(seq "$RUNS"); do
        for entry in "$@"; do
            key=${entry%%=*}
            # perf's task-clock, to the microsecond, where time(1) counts in hundredths; time(1)'s
            # where perf may not count (a container without performance events).
            : > "$WORK/cpu"
            if [ "$MEASURE" = instructions ]; then
                (cd "$WORK/$level" && /usr/bin/time -f '%U %S %M' -o "$WORK/t" \
                    valgrind --tool=callgrind --trace-children=yes \
                    --callgrind-out-file="$WORK/cg.%p" sh -c "${entry#*=}" > "$WORK/cg.log" 2>&1)
                rm -f "$WORK"/cg.[0-9]*
                awk -v t="$(cat "$WORK/t")" '/Collected/ { n += $4 }
                    END { split(t, f, " "); printf "%.0f %d\n", n, f[3] }' "$WORK/cg.log" \
                    >> "$WORK/times.$level.$key"
                continue
            fi
            (cd "$WORK/$level" && { perf stat -x, -e task-clock -o "$WORK/cpu" \
                /usr/bin/time -f '%U %S %M' -o "$WORK/t" sh -c "${entry#*=}" ||
                /usr/bin/time -f '%U %S %M' -o "$WORK/t" sh -c "${entry#*=}"; } > /dev/null 2>&1)
            awk -F, -v t="$(cat "$WORK/t")" '$3 == "task-clock" { ms = $1 }
                END { split(t, f, " "); cpu = (ms != "" && ms != "<not counted>") ? ms / 1000 : f[1] + f[2]
                      printf "%.4f %d\n", cpu, f[3] }' "$WORK/cpu" >> "$WORK/times.$level.$key"
        done
    done
    for entry in "$@"; do
        key=${entry%%=*}
        CPU[$level.$key]=$(awk '{ print $1 }' "$WORK/times.$level.$key" | sort -g |
            awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
        RSS[$level.$key]=$(awk '{ print $2 }' "$WORK/times.$level.$key" | sort -g |
            awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    done
}

for level in "${LEVELS[@]}"; do
    for kind in "${KINDS[@]}"; do
        entries=()
        for fw in "${FRAMEWORKS[@]}"; do
            mkdir -p "$WORK/$level/$(dirname "$(object_of "$fw" "$kind")")"
            entries+=("$fw.$kind=$(command_for "$level" "$(object_of "$fw" "$kind")")")
        done
        time_side_by_side "$level" "${entries[@]}"
    done
    entries=()
    for fw in "${FRAMEWORKS[@]}"; do
        entries+=("$fw.link=$(command_for "$level" "${fw}_ten")")
    done
    time_side_by_side "$level" "${entries[@]}"
done

stripped_size() {  # program
    strip -o "$WORK/stripped" "$1"
    stat -c %s "$WORK/stripped"
}
debug_info_size() {  # program: bytes of .debug_info, 0 without
    local hex
    hex=$(readelf -S -W "$1" | sed 's/^ *\[ *[0-9]*\]//' | awk '$1 == ".debug_info" { print $5 }')
    echo $((16#${hex:-0}))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "—"; else printf "%.2f", a / b }'; }
base=${FRAMEWORKS[-1]}
{
    echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(uname -n), $(nproc) processors," \
        "$(g++ --version | head -1); load at start $(cut -d' ' -f1-3 /proc/loadavg)."
    if [ "$MEASURE" = instructions ]; then
        echo "Millions of instructions of each compile and link (callgrind, driver and compiler);"
    else
        echo "CPU seconds (user + system, median of $RUNS) and peak memory of each compile and link;"
    fi
    echo "ratios against $base."
    echo
    printf '| Level | File | %s |\n' "$(printf '%s | ' "${FRAMEWORKS[@]}" | sed 's/ | $//')"
    printf '|---|---|%s\n' "$(printf -- '---:|%.0s' "${FRAMEWORKS[@]}")"
    declare -A LABEL=([one]="one trivial check" [hundred]="100 checks" [thousand]="1,000 checks"
        [assertions]="1 check of 1,000 assertions" [link]="link of 10 files of 100 checks")
    for level in "${LEVELS[@]}"; do
        for kind in "${KINDS[@]}" link; do
            row="| ${LEVEL_FLAGS[$level]} | ${LABEL[$kind]} |"
            for fw in "${FRAMEWORKS[@]}"; do
                if [ "$MEASURE" = instructions ]; then
                    row+=" $(awk -v n="${CPU[$level.$fw.$kind]}" 'BEGIN { printf "%.0f", n / 1e6 }') M"
                else
                    row+=" $(printf '%.3f' "${CPU[$level.$fw.$kind]}") s"
                fi
                row+=" ($(ratio "${CPU[$level.$fw.$kind]}" "${CPU[$level.$base.$kind]}")×),"
                row+=" $(awk -v k="${RSS[$level.$fw.$kind]}" 'BEGIN { printf "%.0f", k / 1024 }') MiB |"
            done
            echo "$row"
        done
    done
    echo
    echo "| Program of 10 files of 100 checks | $(printf '%s | ' "${FRAMEWORKS[@]}" | sed 's/ | $//') |"
    printf '|---|%s\n' "$(printf -- '---:|%.0s' "${FRAMEWORKS[@]}")"
    for level in "${LEVELS[@]}"; do
        row="| ${LEVEL_FLAGS[$level]}, stripped |"
        for fw in "${FRAMEWORKS[@]}"; do
            size=$(stripped_size "$WORK/$level/${fw}_ten")
            base_size=$(stripped_size "$WORK/$level/${base}_ten")
            row+=" $((size / 1024)) KiB ($(ratio "$size" "$base_size")×) |"
        done
        echo "$row"
        row="| ${LEVEL_FLAGS[$level]}, .debug_info |"
        for fw in "${FRAMEWORKS[@]}"; do
            row+=" $(($(debug_info_size "$WORK/$level/${fw}_ten") / 1024)) KiB |"
        done
        echo "$row"
    done
} | tee "$BUILD_DIR/compile-results.md"
