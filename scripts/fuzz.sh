#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, address and undefined-behaviour checks)
# and runs each for the given number of seconds from its committed seed corpus, with its
# dictionary. Fails when any target crashes, trips a sanitizer, times out or runs out of memory;
# the input that did it is left under build-fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh [seconds] [target...]     (default: 60 seconds, every target)
#
# Inputs the fuzzers discover are kept in build-fuzz/corpus/<target>/, so a later run on the same
# build directory carries on from them; the committed seeds are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi

# What the build itself needs, and clang with libFuzzer and the sanitizer runtimes.
need=()
command -v clang++ >/dev/null || need+=(clang)
runtime_dir="$(clang++ -print-resource-dir 2>/dev/null || true)/lib/linux"
[ -f "$runtime_dir/libclang_rt.fuzzer-x86_64.a" ] || need+=(libclang-rt-14-dev)
./scripts/ensure-deps.sh "${need[@]}"

build=build-fuzz
cmake --preset fuzz >/dev/null
cmake --build "$build" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(command_line terminfo param_string render_float text_escape)
fi

# Descriptions longer than the reader's 8192-byte block make it refill mid-section.
declare -A max_len=([command_line]=1024 [terminfo]=10000 [param_string]=2048 [render_float]=16 [text_escape]=4096)

# One fuzzer per processor at a time: each is single-threaded, and CI's time is limited.
run_one() {
  local target=$1
  local program="$build/bin/fuzz_$target"
  local seeds="fuzz/corpus/$target"
  if [ ! -x "$program" ] || [ ! -d "$seeds" ]; then
    echo "fuzz: no target named $target" >&2
    return 1
  fi
  local corpus="$build/corpus/$target"
  local artifacts="$build/artifacts/$target"
  local log="$build/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -max_len="${max_len[$target]:-4096}" -artifact_prefix="$artifacts/")
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")

  echo "== fuzz_$target for ${seconds}s"
  local status=0
  "$program" "${options[@]}" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs|stat::number_of_executed_units)' "$log" |
      sed "s/^/fuzz_$target: /" || true
    return 0
  fi
  {
    echo "fuzz_$target FAILED (exit status $status); log: $log"
    tail -n 60 "$log"
    ls -1 "$artifacts" || true
  } >&2
  return 1
}

slots=$(nproc 2>/dev/null || echo 1)
mkdir -p "$build/logs"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
    wait -n || true
  done
  rm -f "$build/logs/$target.failed"
  { run_one "$target" || touch "$build/logs/$target.failed"; } &
done
wait
failed=()
for target in "${targets[@]}"; do
  [ -e "$build/logs/$target.failed" ] && failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding"
