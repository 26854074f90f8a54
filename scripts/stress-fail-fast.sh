#!/usr/bin/env bash
# Runs the --fail-fast fixtures many times under load, with the process's exit delayed where
# strace is at hand, and fails if any run does not end or ends otherwise than it may:
#   fixture_abandoned_checks  checks that fail, overflow or print once abandoned: status 101;
#   fixture_fail_fast_race    a check failing where unwinding stops, around the stop: status 101
#                             when the stop abandoned it first, the abort signal when it was first.
# Usage: scripts/stress-fail-fast.sh [runs per fixture, default 200] [build dir, default build]
# Needs the two fixtures built (cmake --build --preset default --target fixture_abandoned_checks
# fixture_fail_fast_race).
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
bin=${2:-build}/bin
limit=${STRESS_RUN_SECONDS:-20}

delay=()
if command -v strace >/dev/null; then
  # Delaying the exit keeps the abandoned threads running while the process ends.
  delay=(strace -f -o /dev/null -e trace=exit_group -e inject=exit_group:delay_enter=100000)
else
  echo "strace not found: the exit is not delayed" >&2
fi

# One busy loop per processor, so that the checks' threads and the main thread are preempted.
burners=()
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  burners+=($!)
done
trap 'kill "${burners[@]}" 2>/dev/null' EXIT

formats=(pretty terse json junit)
failed=0
for fixture in abandoned_checks fail_fast_race; do
  declare -A seen=()
  for i in $(seq "$runs"); do
    args=(-Z unstable-options --fail-fast --test-threads 8 --format "${formats[i % 4]}")
    ((i % 3 == 0)) && args+=(--nocapture)
    # The braces keep the shell's own word on a run that a signal ended off the terminal.
    {
      ALLOW_UNSTABLE=1 timeout -s KILL "$limit" "${delay[@]}" "$bin/fixture_$fixture" \
        "${args[@]}" >/dev/null 2>&1
      status=$?
    } 2>/dev/null
    seen[$status]=$((${seen[$status]:-0} + 1))
    case "$fixture:$status" in
      *:101 | fail_fast_race:134) ;;
      *)
        echo "fixture_$fixture run $i (${args[*]}): status $status" \
          "$( ((status == 137)) && echo '(did not end)')" >&2
        failed=1
        ;;
    esac
  done
  printf 'fixture_%s, %s runs:' "$fixture" "$runs"
  for status in "${!seen[@]}"; do printf ' status %s x%s' "$status" "${seen[$status]}"; done
  printf '\n'
  unset seen
done
exit "$failed"
