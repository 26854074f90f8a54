#!/usr/bin/python3
"""Fails, naming the cycle, when the includes under a folder form one.

A unit is a header and the source of the same name beside it (exec/worker.hpp with
exec/worker.cpp): a source that includes a header makes its unit depend on that header's unit,
so two units whose sources include one another's headers form a cycle even though no file
includes itself. Quoted and angled includes are followed when they name a file under the
folder, looked for beside the including file, then under each include root.

    include_cycles.py DIR [ROOT...]   (roots relative to DIR; default: src include)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
SUFFIXES = (".hpp", ".h", ".cpp", ".cc", ".c")


def unit_of(path):
    return os.path.splitext(path)[0]


def resolve(name, including, roots):
    for base in (os.path.dirname(including), *roots):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def graph(folder, roots):
    edges = {}
    for directory, _, names in os.walk(folder):
        for name in sorted(names):
            if not name.endswith(SUFFIXES):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as file:
                text = file.read()
            unit = unit_of(path)
            edges.setdefault(unit, {})
            for included in INCLUDE.findall(text):
                target = resolve(included, path, roots)
                if target is not None and unit_of(target) != unit:
                    edges[unit].setdefault(unit_of(target), (path, included))
    return edges


def find_cycle(edges):
    """A cycle of units as a list that starts and ends with the same unit, or None."""
    state = {}
    for start in sorted(edges):
        if start in state:
            continue
        path = [start]
        state[start] = "open"
        iterators = [iter(sorted(edges.get(start, {})))]
        while iterators:
            step = next(iterators[-1], None)
            if step is None:
                state[path.pop()] = "done"
                iterators.pop()
                continue
            if state.get(step) == "open":
                return path[path.index(step):] + [step]
            if step not in state:
                state[step] = "open"
                path.append(step)
                iterators.append(iter(sorted(edges.get(step, {}))))
    return None


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = os.path.normpath(argv[1])
    roots = [os.path.join(folder, root) for root in (argv[2:] or ["src", "include"])]
    edges = graph(folder, roots)
    cycle = find_cycle(edges)
    if cycle is None:
        return 0
    print(f"include cycle under {folder}:", file=sys.stderr)
    for unit, after in zip(cycle, cycle[1:]):
        path, included = edges[unit][after]
        print(f"  {path} includes \"{included}\"", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
