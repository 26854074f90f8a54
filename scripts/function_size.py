#!/usr/bin/python3
"""Lines and cyclomatic complexity of every function the build compiles under a folder.

Parses each source as the build compiles it (build/compile_commands.json) with libclang, so that
no construct of the language is misread: a function defined in a header of the folder counts
once, wherever it is included from.

Lines: the function's lines that hold code, from its signature to its closing brace; blank lines
and lines of comments only do not count. Complexity (McCabe): one, plus one for each if, for,
while, do, case label, catch, conditional operator, && and ||. A lambda counts in the function
that holds it; a member function of a local class counts on its own.

    function_size.py --check DIR [--lines N] [--complexity N]
        fails, naming each function over either bound, when one is found under DIR;
    function_size.py --figures DIR
        prints how many functions are over 10, 15 and 20 in complexity and over 60 lines, and the
        largest ones.
"""

import argparse
import json
import os
import shlex
import sys
from concurrent.futures import ProcessPoolExecutor

import clang.cindex as ci

K = ci.CursorKind
FUNCTIONS = {
    K.FUNCTION_DECL,
    K.CXX_METHOD,
    K.CONSTRUCTOR,
    K.DESTRUCTOR,
    K.CONVERSION_FUNCTION,
    K.FUNCTION_TEMPLATE,
}
DECISIONS = {
    K.IF_STMT,
    K.FOR_STMT,
    K.CXX_FOR_RANGE_STMT,
    K.WHILE_STMT,
    K.DO_STMT,
    K.CASE_STMT,
    K.CXX_CATCH_STMT,
    K.CONDITIONAL_OPERATOR,
}


def arguments(entry):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept = []
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
            continue
        if word in ("-o", "-c"):
            skip = word == "-o"
            continue
        if word == entry["file"]:
            continue
        kept.append(word)
    return kept


def operator_of(cursor):
    """The spelling of a binary operator: the first token after its left operand."""
    children = list(cursor.get_children())
    if len(children) != 2:
        return None
    end = children[0].extent.end.offset
    for token in cursor.get_tokens():
        if token.extent.start.offset >= end:
            return token.spelling
    return None


def complexity(body):
    total = 1
    stack = list(body.get_children())
    while stack:
        node = stack.pop()
        if node.kind in FUNCTIONS:
            continue
        if node.kind in DECISIONS:
            total += 1
        elif node.kind == K.BINARY_OPERATOR and operator_of(node) in ("&&", "||"):
            total += 1
        stack.extend(node.get_children())
    return total


def code_lines(cursor):
    return len({token.location.line for token in cursor.get_tokens()
                if token.kind != ci.TokenKind.COMMENT})


def measure(job):
    source, args, folder = job
    index = ci.Index.create()
    unit = index.parse(source, args=args)
    errors = [d for d in unit.diagnostics if d.severity >= ci.Diagnostic.Error]
    if errors:
        return source, None, [str(d) for d in errors[:3]]
    found = []
    stack = [unit.cursor]
    while stack:
        node = stack.pop()
        where = node.location.file
        if where is not None and not os.path.realpath(where.name).startswith(folder):
            continue
        if node.kind in FUNCTIONS and node.is_definition():
            body = next((c for c in node.get_children() if c.kind == K.COMPOUND_STMT), None)
            if body is not None:
                name = node.semantic_parent.spelling + "::" + node.spelling \
                    if node.semantic_parent.kind in (K.CLASS_DECL, K.STRUCT_DECL,
                                                     K.CLASS_TEMPLATE) else node.spelling
                found.append((os.path.realpath(where.name), node.extent.start.line, name,
                              code_lines(node), complexity(body)))
        stack.extend(node.get_children())
    return source, found, []


def main():
    parser = argparse.ArgumentParser()
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", metavar="DIR")
    mode.add_argument("--figures", metavar="DIR")
    parser.add_argument("--lines", type=int, default=60)
    parser.add_argument("--complexity", type=int, default=15)
    parser.add_argument("--build", default="build")
    given = parser.parse_args()
    folder = os.path.realpath(given.check or given.figures) + os.sep

    with open(os.path.join(given.build, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    jobs = {}
    for entry in entries:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if source.startswith(folder) and source not in jobs:
            jobs[source] = (source, arguments(entry), folder)
    if not jobs:
        print(f"function_size: the build compiles nothing under {folder}", file=sys.stderr)
        return 1

    functions = {}
    broken = False
    with ProcessPoolExecutor(max_workers=int(os.environ.get("TIDY_JOBS", "2"))) as pool:
        for source, found, errors in pool.map(measure, jobs.values()):
            if found is None:
                broken = True
                print(f"function_size: cannot parse {source}:", *errors, sep="\n  ",
                      file=sys.stderr)
                continue
            for where, line, name, lines, cyclomatic in found:
                functions[(where, line, name)] = (lines, cyclomatic)
    if broken:
        return 1

    root = os.getcwd() + os.sep
    rows = sorted(((key[0].removeprefix(root), key[1], key[2], *value)
                   for key, value in functions.items()), key=lambda r: (-r[4], -r[3]))
    if given.figures:
        print(f"{len(rows)} functions under {folder.removeprefix(root)}")
        for bound in (10, 15, 20):
            print(f"  complexity over {bound}: {sum(1 for r in rows if r[4] > bound)}")
        print(f"  over 60 lines: {sum(1 for r in rows if r[3] > 60)}")
        for path, line, name, lines, cyclomatic in rows[:12]:
            print(f"  {cyclomatic:3} {lines:4} lines  {path}:{line} {name}")
        return 0
    over = [r for r in rows if r[3] > given.lines or r[4] > given.complexity]
    for path, line, name, lines, cyclomatic in over:
        print(f"{path}:{line}: {name}: {lines} lines, complexity {cyclomatic} "
              f"(at most {given.lines} lines and complexity {given.complexity})", file=sys.stderr)
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
