#!/usr/bin/env bash
# Report files under real faults. Each destination must be absent or a whole, valid document,
# with nothing beside it, whatever stops the writing:
#   - a disk that fills (a small tmpfs of its own): one warning per file, naming it and the
#     error; the last whole document stays; the terminal report and the exit status are those
#     of a run without files;
#   - EIO from the staging write and from the copy into a new document (injected by strace):
#     the same;
#   - kill -9 at random moments of a run whose failures printed 8 MiB and 20 MiB, N times in
#     process and N times with each check in a child process;
#   - kill -9 on entry to each system call of a publication (strace), so that every step is hit:
#     the staging write, the copy into the new unnamed file, the unlink of the old document, and
#     its link in place (which leaves the destination absent, as it may);
#   - a read-only file of another user, for a run as nobody: one warning, the file untouched.
# Needs root (the tmpfs, the run as nobody) and the fixtures built:
#   cmake --build --preset default --target fixture_report_files_faults \
#     fixture_report_files_faults_isolated
# Usage: scripts/report-files-faults.sh [kills per mode, default 100] [build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-100}
bin=$(realpath "${2:-build}/bin")
in_process=$bin/fixture_report_files_faults
isolated=$bin/fixture_report_files_faults_isolated
if [ "$(id -u)" -ne 0 ]; then
  echo "report-files-faults: needs root, for a tmpfs of its own and a run as nobody" >&2
  exit 1
fi
command -v strace >/dev/null || ./scripts/ensure-deps.sh strace
./scripts/ensure-deps.sh

work=$(mktemp -d)
chmod 0711 "$work"
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Subshells fail too (states are read through command substitution, kills run in parallel).
fail() {
  echo "FAIL: $*" | tee -a "$work/failures" >&2
}

# The checks of every run but the crashing one, the one started ahead and the many quick ones.
checks=(--skip g_crashes --skip tiles:: --skip quick_ --skip zz_)
small=(--exact a_passes b_fails c_prints_8_mib_and_fails d_passes)

# What differs from run to run: durations and thread ids.
normalized() { sed -E 's/finished in [0-9.]+s/finished in Ts/; s/ \([0-9]+\) panicked/ (N) panicked/' "$1"; }

# "absent", "whole" (the run's last document) or "partial"; "INVALID" for anything else.
junit_state() {
  local f=$1
  [ -e "$f" ] || { echo absent; return; }
  if ! xmllint --noout --stream "$f" 2>/dev/null || [ "$(tail -c 14 "$f")" != "</testsuites>" ]; then
    echo INVALID
  elif grep -q 'tests="6" failures="3"' <(head -c 400 "$f"); then
    echo whole
  else
    echo partial
  fi
}
json_state() {
  python3 - "$1" <<'EOF'
import json, os, sys
path = sys.argv[1]
if not os.path.exists(path):
    print("absent"); sys.exit()
data = open(path, "rb").read()
try:
    lines = [json.loads(line) for line in data.decode("utf-8").split("\n")[:-1]]
    assert data.endswith(b"\n") and lines and lines[0]["type"] == "suite"
except Exception:
    print("INVALID"); sys.exit()
last = lines[-1]
print("whole" if last["type"] == "suite" and last["event"] != "started" else "partial")
EOF
}
# Fails unless the directory holds nothing but the two destinations, each whole or absent.
check_dir() {
  local dir=$1 what=$2 extra
  extra=$(find "$dir" -mindepth 1 -maxdepth 1 ! -name r.xml ! -name r.jsonl -printf '%f ')
  [ -z "$extra" ] || fail "$what: left beside the files: $extra"
  local xml json
  xml=$(junit_state "$dir/r.xml")
  json=$(json_state "$dir/r.jsonl")
  [ "$xml" != INVALID ] || fail "$what: the JUnit file is torn"
  [ "$json" != INVALID ] || fail "$what: the JSON file is torn"
  echo "xml:$xml json:$json"
}

# --- A disk that fills, and EIO --------------------------------------------------------------
expect_warnings() {
  local what=$1 err=$2 error=$3 count=$4 found
  found=$(grep -c "^warning: the \(JUnit\|JSON\) file \".*\" cannot be written: $error\$" "$err" || true)
  [ "$found" -eq "$count" ] || fail "$what: $found warnings naming \"$error\", not $count: $(cat "$err")"
}
# The same run without files, for its terminal report.
plain_report() { "$1" "${small[@]}" --test-threads 1 >"$work/plain.out" 2>/dev/null || true; }
same_report() {
  local what=$1 out=$2 status=$3
  [ "$status" -eq 101 ] || fail "$what: exit status $status"
  cmp -s <(normalized "$out") <(normalized "$work/plain.out") ||
    fail "$what: the terminal report changed"
}

full=$work/full
mkdir "$full"
mount -t tmpfs -o size=4m tmpfs "$full"
mounted+=("$full")
for program in "$in_process" "$isolated"; do
  what="full disk, $(basename "$program")"
  plain_report "$program"
  rm -rf "${full:?}"/*
  mkdir "$full/files"
  status=0
  XML_OUTPUT_FILE=$full/files/r.xml TARNWICK_JSON_FILE=$full/files/r.jsonl \
    "$program" "${small[@]}" --test-threads 1 >"$work/out" 2>"$work/err" || status=$?
  same_report "$what" "$work/out" "$status"
  # Both files fill the disk with the 8 MiB failure.
  expect_warnings "$what" "$work/err" "No space left on device" 2
  state=$(check_dir "$full/files" "$what")
  [ "$state" = "xml:partial json:partial" ] || fail "$what: $state"
  grep -q 'tests="2" failures="1"' <(head -c 400 "$full/files/r.xml") ||
    fail "$what: the JUnit file lost the results before the disk filled"
  echo "$what: $state"
done

plain_report "$in_process"
for call in pwrite64 copy_file_range; do
  what="EIO on $call"
  rm -rf "$work/eio"
  mkdir "$work/eio"
  status=0
  XML_OUTPUT_FILE=$work/eio/r.xml TARNWICK_JSON_FILE=$work/eio/r.jsonl \
    strace -f -o /dev/null -e trace="$call" -e inject="$call":error=EIO:when=5 \
    "$in_process" "${small[@]}" --test-threads 1 >"$work/out" 2>"$work/err" || status=$?
  same_report "$what" "$work/out" "$status"
  expect_warnings "$what" "$work/err" "Input/output error" 1
  state=$(check_dir "$work/eio" "$what")
  case "$state" in *partial*) ;; *) fail "$what: no file kept its last whole document: $state" ;; esac
  echo "$what: $state"
done

# --- kill -9 at random moments ------------------------------------------------------------
declare -A seen
one_kill() {
  local program=$1 dir=$2 delay=$3
  mkdir -p "$dir"
  XML_OUTPUT_FILE=$dir/r.xml TARNWICK_JSON_FILE=$dir/r.jsonl \
    "$program" "${checks[@]}" >/dev/null 2>&1 &
  local pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check_dir "$dir" "kill after ${delay}s, $(basename "$program")" >"$dir.state"
}
for program in "$in_process" "$isolated"; do
  mode=$(basename "$program")
  # Kills fall over the whole run and a little past its end, as long as a run takes here.
  mkdir -p "$work/kill/$mode/timed"
  begin=$(date +%s%N)
  XML_OUTPUT_FILE=$work/kill/$mode/timed/r.xml TARNWICK_JSON_FILE=$work/kill/$mode/timed/r.jsonl \
    "$program" "${checks[@]}" >/dev/null 2>&1 || true
  window=$(((($(date +%s%N) - begin) / 1000000) * 6 / 5 + 1))
  for i in $(seq "$kills"); do
    delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % window))
    one_kill "$program" "$work/kill/$mode/$i" "$((delay / 1000)).$(printf %03d $((delay % 1000)))" &
    [ "$(jobs -rp | wc -l)" -lt 6 ] || wait -n
  done
  wait
  for i in $(seq "$kills"); do
    state=$(cat "$work/kill/$mode/$i.state")
    seen["$mode $state"]=$((${seen["$mode $state"]:-0} + 1))
  done
  rm -rf "$work/kill/$mode"
done
for key in "${!seen[@]}"; do echo "kill -9 at random, $key: ${seen[$key]} runs"; done | sort

# --- kill -9 at each step of a publication --------------------------------------------------
# The first two publications of a run (one per file) create the files: counted from the third.
absent_seen=0
for call in pwrite64 copy_file_range unlinkat linkat; do
  for when in 3 6 10; do
    what="kill on entry to $call #$when"
    dir=$work/step/$call-$when
    mkdir -p "$dir"
    (XML_OUTPUT_FILE=$dir/r.xml TARNWICK_JSON_FILE=$dir/r.jsonl \
      strace -f -o /dev/null -e trace="$call" -e inject="$call":signal=KILL:when="$when" \
      "$in_process" "${checks[@]}" >/dev/null 2>&1 || true) 2>/dev/null
    state=$(check_dir "$dir" "$what")
    case "$call:$state" in
      linkat:*absent*) absent_seen=$((absent_seen + 1)) ;;
      linkat:*) fail "$what: a destination should be absent between the unlink and the link: $state" ;;
      *absent*) fail "$what: a destination went missing: $state" ;;
    esac
    echo "$what: $state"
  done
done
[ "$absent_seen" -gt 0 ] || fail "no kill landed between an unlink and its link"

# --- A read-only file of another user --------------------------------------------------------
ro=$work/readonly
mkdir "$ro"
chmod 0777 "$ro"
printf 'kept as it was\n' >"$ro/r.xml"
chmod 0444 "$ro/r.xml"
inode=$(stat -c %i "$ro/r.xml")
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups env XML_OUTPUT_FILE="$ro/r.xml" \
  "$in_process" --exact a_passes b_fails >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 101 ] || fail "read-only file: exit status $status"
[ "$(grep -c '^warning: ' "$work/err")" -eq 1 ] &&
  grep -qx "warning: the JUnit file \"$ro/r.xml\" cannot be written: Permission denied" "$work/err" ||
  fail "read-only file: not one warning naming it: $(cat "$work/err")"
[ "$(cat "$ro/r.xml")" = "kept as it was" ] && [ "$(stat -c %i "$ro/r.xml")" = "$inode" ] ||
  fail "read-only file: replaced"
[ "$(ls -A "$ro")" = r.xml ] || fail "read-only file: left beside it: $(ls -A "$ro")"
echo "read-only file of another user: left as it was"

if [ -s "$work/failures" ]; then
  echo "report-files-faults: $(wc -l <"$work/failures") failures" >&2
  exit 1
fi
echo "report-files-faults: every file whole or absent, nothing left beside them"
