#!/bin/sh
# Runs a program of checks, the first argument, with the rest of the arguments, as a Bazel test.
# The program creates TEST_PREMATURE_EXIT_FILE when it starts and removes it when its run is
# over. Bazel 2.1 names the file but does not look for it after the test, so a program that ended
# early, with status 0, would pass: this fails the test when the file is still there.
program="$1"
shift
"$program" "$@"
status=$?
if [ -n "${TEST_PREMATURE_EXIT_FILE:-}" ] && [ -e "$TEST_PREMATURE_EXIT_FILE" ]; then
  echo "run_checks.sh: $program ended before its run was over (status $status)" >&2
  exit 1
fi
exit "$status"
