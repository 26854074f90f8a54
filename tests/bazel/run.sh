#!/usr/bin/env bash
# Runs programs of checks under a real Bazel (2.1.0, installed by scripts/install-bazel.sh), the
# way a team that builds with Bazel runs them, and checks what Bazel makes of them:
# - a test split in three shards runs every check once across the shards, and the shards' test.xml
#   files, the JUnit files the program writes where XML_OUTPUT_FILE says, hold every check once;
# - --test_filter selects checks;
# - a program that ends early, with status 0 and without exit handlers, fails its test;
# - the adopter's guide's BUILD file and run_checks.sh, as the guide writes them, run a test.
# The programs are built by CMake against this build's installed packages, so it runs after a
# build of the default preset (make build). The machine may be offline: Bazel's own rules come
# from the local stand-ins under standins/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
start=$SECONDS

bazel_binary="$(./scripts/install-bazel.sh)"
work="$root/build/bazel"
rm -rf "$work"
mkdir -p "$work"

cmake --install build --prefix "$work/prefix" >/dev/null
cmake -S tests/bazel/programs -B "$work/programs" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/programs" >/dev/null

workspace="$work/workspace"
cp -r tests/bazel/workspace "$workspace"
mkdir -p "$workspace/bin"
cp "$work/programs/scenery_checks" "$work/programs/exits_early" "$workspace/bin/"
echo "bazel-check: programs built in $((SECONDS - start)) s"

standins="$root/tests/bazel/standins"
# The server's files stay under .cache/, kept from run to run, so a later run starts faster.
startup=(--output_user_root="$root/.cache/bazel/root" --nohome_rc --max_idle_secs=300)
flags=(
  --override_repository=rules_cc="$standins/rules_cc"
  --override_repository=rules_java="$standins/rules_java"
  --override_repository=remote_coverage_tools="$standins/remote_coverage_tools"
  --noshow_progress
  --test_output=errors
  --nocache_test_results
)
bazel() {
  (cd "$workspace" && "$bazel_binary" "${startup[@]}" "$@")
}
# No server is left behind, whatever happens below.
trap 'bazel shutdown >/dev/null 2>&1 || true' EXIT

fail() {
  echo "bazel-check: $*" >&2
  exit 1
}

# The names the shards' logs report a result for (a "test <name>[ - <mode>] ... <result>"
# line), one per line, sorted.
reported_in_shards() {
  local logs="$workspace/bazel-testlogs/scenery_checks"
  for shard in 1 2 3; do
    [ -f "$logs/shard_${shard}_of_3/test.log" ] || fail "no log for shard $shard"
    sed -n 's/^test \([^ ]*\)\( - [a-z ]*\)\{0,1\} \.\.\. .*$/\1/p' \
      "$logs/shard_${shard}_of_3/test.log"
  done | sort
}

# The test cases of the shards' test.xml files, one per line, sorted.
cases_in_shards() {
  local logs="$workspace/bazel-testlogs/scenery_checks"
  for shard in 1 2 3; do
    [ -f "$logs/shard_${shard}_of_3/test.xml" ] || fail "no test.xml for shard $shard"
    grep -o '<testcase name="[^"]*"' "$logs/shard_${shard}_of_3/test.xml" |
      sed 's/^<testcase name="//; s/"$//'
  done | sort
}

# The checks the program selects with the test's arguments, from its own listing.
expected="$("$workspace/bin/scenery_checks" --list --skip _on_purpose | sed -n 's/: test$//p' | sort)"
[ "$(echo "$expected" | wc -l)" -ge 3 ] || fail "the example has fewer checks than shards"

bazel test //:scenery_checks "${flags[@]}" || fail "the sharded test failed"
got="$(reported_in_shards)"
[ "$got" = "$expected" ] || fail "the shards ran
$got
expected each of
$expected"
# A test case is named after the check's last path segment.
cases="$(cases_in_shards)"
[ "$cases" = "$(echo "$expected" | sed 's/.*:://' | sort)" ] || fail "the shards' test.xml hold
$cases
expected each of
$expected"
for shard in 1 2 3; do
  grep -q '^running [1-9][0-9]* tests\?$' \
    "$workspace/bazel-testlogs/scenery_checks/shard_${shard}_of_3/test.log" ||
    fail "shard $shard ran no check"
done

bazel test //:scenery_checks --test_filter=stable_id "${flags[@]}" ||
  fail "the filtered test failed"
got="$(reported_in_shards)"
[ "$got" = "stable_id_names_the_landblock" ] || fail "--test_filter=stable_id ran: $got"

# The program itself ends with status 0; only the file it leaves tells Bazel.
"$workspace/bin/exits_early" >/dev/null || fail "exits_early ended with status $?"
if bazel test //:exits_early "${flags[@]}"; then
  fail "a program that ended early passed"
fi
grep -q 'ended before its run was over' "$workspace/bazel-testlogs/exits_early/test.log" ||
  fail "exits_early failed for another reason"

# The guide's BUILD file and run_checks.sh, exactly as the guide writes them, in a workspace of
# their own beside the example program, run offline as the guide says (with the stand-ins).
guide_block() { # prints the guide's fenced block that has a line starting with $1
  awk -v mark="$1" '
    /^ *```/ {
      if (inside) { if (found) { printf "%s", text; exit } inside = 0 }
      else { inside = 1; found = 0; text = "" }
      next
    }
    inside { text = text $0 "\n"; if (index($0, mark) == 1) found = 1 }' docs/adopters-guide.md
}
guide_workspace="$work/guide_workspace"
mkdir -p "$guide_workspace/bin"
: >"$guide_workspace/WORKSPACE"
guide_block "# BUILD" >"$guide_workspace/BUILD"
guide_block "# run_checks.sh:" >"$guide_workspace/run_checks.sh"
[ -s "$guide_workspace/BUILD" ] || fail "the guide has no BUILD file"
[ -s "$guide_workspace/run_checks.sh" ] || fail "the guide has no run_checks.sh"
chmod +x "$guide_workspace/run_checks.sh"
cp "$work/programs/scenery_checks" "$guide_workspace/bin/my_checks"
guide_bazel() {
  (cd "$guide_workspace" && "$bazel_binary" "${startup[@]}" "$@")
}
guide_bazel test //:my_checks --test_filter=stable_id "${flags[@]}" ||
  fail "the guide's Bazel test failed"
cat "$guide_workspace"/bazel-testlogs/my_checks/shard_*_of_3/test.log |
  grep -q '^test stable_id_names_the_landblock \.\.\. ok$' ||
  fail "the guide's Bazel test did not run stable_id_names_the_landblock"
guide_bazel shutdown >/dev/null 2>&1 || true

echo "bazel-check: all green in $((SECONDS - start)) s"
