#!/usr/bin/env bash
# An adopter's first hour, from a fresh clone of this repository's committed state and with
# nothing but the guide's getting-started to go by: its install command run in the clone (the
# README's first command, then the install); a project made of its two files alone, built and
# run by its commands, with the output it shows; its checks passing under ctest, and a leaking
# check, built with AddressSanitizer, failing there. Then the same project against the runner
# installed by the guide's CI script. Each build starts from nothing, so this runs in CI rather
# than in the default suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
start=$SECONDS
work="$root/build/first-hour"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "first-hour: $*" >&2
  exit 1
}

# Prints the guide's fenced block that has a line starting with $1.
guide_block() {
  awk -v mark="$1" '
    /^ *```/ {
      if (inside) { if (found) { printf "%s", text; exit } inside = 0 }
      else { inside = 1; found = 0; text = "" }
      next
    }
    inside { text = text $0 "\n"; if (index($0, mark) == 1) found = 1 }' "$work/clone/docs/adopters-guide.md"
}

# The getting-started's project against the runner installed in $1/tarnwick, its home.
project_against() {
  cmake -D "GUIDE=$work/clone/docs/adopters-guide.md" -D BLOCK=getting_started -D "HOME=$1" \
    -D "WORK_DIR=$1/projects" -D "CXX_COMPILER=$(command -v g++)" -D GENERATOR=Ninja \
    -D "CTEST=$(command -v ctest)" -P "$work/clone/tests/ecosystem/guide_snippets.cmake" ||
    fail "the getting-started's project, against $1/tarnwick, failed"
}

git clone -q "$root" "$work/clone"

install="$(guide_block "make run")"
[ -n "$install" ] || fail "the getting-started has no install command"
mkdir -p "$work/home"
(cd "$work/clone" && HOME="$work/home" sh -c "$install") >"$work/install.log" 2>&1 ||
  fail "the getting-started's install failed: $(tail -20 "$work/install.log")"
project_against "$work/home"
echo "first-hour: the getting-started works from a fresh clone ($((SECONDS - start)) s)"

guide_block "# ci/install-tarnwick.sh:" >"$work/install-tarnwick.sh"
[ -s "$work/install-tarnwick.sh" ] || fail "the guide has no CI install script"
mkdir -p "$work/ci-home"
(cd "$work" && HOME="$work/ci-home" TARNWICK_GIT="$work/clone" sh install-tarnwick.sh) \
  >"$work/ci-install.log" 2>&1 ||
  fail "the guide's CI install script failed: $(tail -20 "$work/ci-install.log")"
project_against "$work/ci-home"

rm -rf "$work"
echo "first-hour: all green in $((SECONDS - start)) s"
