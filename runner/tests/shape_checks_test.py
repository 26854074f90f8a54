#!/usr/bin/python3
"""The checks of `make tidy` on the runner's shape fail on what they look for, name it, and pass
on the same tree without it: an include cycle between two units, and functions at and just past
the bounds of lines and complexity."""

import json
import os
import subprocess
import sys
import tempfile

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def run(*args, cwd):
    done = subprocess.run([os.path.join(SCRIPTS, args[0]), *args[1:]], cwd=cwd,
                          capture_output=True, text=True, check=False)
    return done.returncode, done.stderr


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def include_cycles(root):
    tree = os.path.join(root, "lib")
    write(f"{tree}/src/p/one.hpp", "#pragma once\nint one();\n")
    write(f"{tree}/src/p/one.cpp", '#include "p/one.hpp"\n#include "p/two.hpp"\n')
    write(f"{tree}/src/p/two.hpp", "#pragma once\nint two();\n")
    write(f"{tree}/src/p/two.cpp", '#include "p/two.hpp"\n#include <p/one.hpp>\n')
    status, err = run("include_cycles.py", "lib", cwd=root)
    expect(status == 1, f"a cycle of two units passes: {status}")
    expect('lib/src/p/one.cpp includes "p/two.hpp"' in err and
           'lib/src/p/two.cpp includes "p/one.hpp"' in err, f"the cycle is not named: {err}")
    write(f"{tree}/src/p/two.cpp", '#include "p/two.hpp"\n')
    status, err = run("include_cycles.py", "lib", cwd=root)
    expect(status == 0, f"a tree without a cycle fails: {err}")


DECISIONS = [  # a line of code and the complexity it adds
    ("    if (x > 1 && x < 9) { ++n; }", 2),
    ("    while (n < 0) { ++n; }", 1),
    ("    n += x > 0 ? 1 : 2;", 1),
    ("    for (int i = 0; i < x; ++i) { ++n; }", 1),
    ("    if (x == 2 || x == 3) { ++n; }", 2),
    ("    switch (x) { case 1: ++n; break; default: break; }", 1),
]


def function(name, decisions, lines):
    """A function of complexity `decisions` + 1 and `lines` lines of code, with a comment."""
    head = [f"int {name}(int x) {{", "    int n = 0;  // counted", "    // not counted"]
    taken = []
    count = 0
    while count < decisions:
        line, worth = DECISIONS[len(taken) % len(DECISIONS)]
        if count + worth > decisions:
            line, worth = DECISIONS[1]
        taken.append(line)
        count += worth
    filler = ["    ++n;"] * (lines - 4 - len(taken))
    return "\n".join(head + taken + filler + ["    return n;", "}"]) + "\n\n"


def function_sizes(root):
    tree = os.path.join(root, "sized")
    cases = [  # name, decisions, lines, over a bound
        ("complexity_at_bound", 14, 20, False),
        ("complexity_past_bound", 15, 20, True),
        ("lines_at_bound", 2, 60, False),
        ("lines_past_bound", 2, 61, True),
    ]
    source = "".join(function(name, decisions, lines) for name, decisions, lines, _ in cases)
    write(f"{tree}/exec/sized.cpp", source)
    write(f"{root}/build/compile_commands.json", json.dumps([{
        "directory": tree, "file": f"{tree}/exec/sized.cpp",
        "command": f"clang++ -std=c++20 -o sized.o -c {tree}/exec/sized.cpp"}]))
    status, err = run("function_size.py", "--check", "sized/exec", cwd=root)
    expect(status == 1, f"functions past the bounds pass: {status} {err}")
    for name, decisions, lines, over in cases:
        named = f": {name}: " in err
        expect(named == over, f"{name} named {named}, over a bound {over}: {err}")
        if over:
            expect(f": {name}: {lines} lines, complexity {decisions + 1} " in err,
                   f"{name} measured wrongly: {err}")
    write(f"{tree}/exec/sized.cpp", "".join(
        function(name, decisions, lines) for name, decisions, lines, over in cases if not over))
    status, err = run("function_size.py", "--check", "sized/exec", cwd=root)
    expect(status == 0, f"functions within the bounds fail: {err}")
    write(f"{tree}/exec/sized.cpp", "int broken( {\n")
    status, err = run("function_size.py", "--check", "sized/exec", cwd=root)
    expect(status == 1 and "cannot parse" in err, f"a source it cannot parse passes: {err}")


def main():
    try:
        import clang.cindex  # noqa: F401  pylint: disable=import-outside-toplevel,unused-import
    except ImportError:
        print("skipped: libclang's Python bindings (python3-clang-14) are missing")
        return 77
    with tempfile.TemporaryDirectory() as root:
        include_cycles(root)
        function_sizes(root)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
