#!/usr/bin/env python3
"""Writes the linker script that keeps the code a default run executes together.

A run touches a few hundred functions spread over megabytes of text; the kernel maps a
program's text 64 KiB at a time around each first touch, so scattered functions cost a page
fault and 64 KiB of resident memory each. Listing the functions that run, in one output section
placed before the rest of the text, puts them in a few such windows.

Usage (from a build configured with the default preset and -DTARNWICK_HOT_TEXT=ON, as
`make hot-text` does it):

    scripts/gen_hot_text.py build-hot-text/bin/diag_fellmoor > runner/platform/linux_gnu/hot_text.ld

It relinks the program with a link map, runs it once under callgrind to learn which functions
execute, and names the input section of each: the function's own section for code compiled
with -ffunction-sections (the project and the C++ library), the object or archive member for
the C library, whose members hold one function or a few each. Callgrind's guest has no vDSO and
other processor features, so the C library's set-up of the vDSO and the string functions chosen
for this processor never show there: the program is then relinked with the group and run under
`perf record -e page-faults`, and every function whose first instruction fetch still faults
outside the group joins it, until none does. A C library string function joins with every
variant of it, whichever the processor chooses. A name that later disappears from the code only
drops out of the group; nothing fails to link.
"""

import bisect
import os
import re
import subprocess
import sys
import tempfile


def link_command(build_dir, target):
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "commands", target], check=True,
                         capture_output=True, text=True).stdout.strip().splitlines()[-1]
    return re.sub(r"^: && ", "", out).removesuffix(" && :")


def executed_functions(program, work):
    out = os.path.join(work, "callgrind.out")
    with open(os.devnull, "w") as null:
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                        "--callgrind-out-file=" + out, program], check=True, stdout=null,
                       stderr=null)
    names = {}
    for line in open(out, encoding="utf-8", errors="replace"):
        m = re.match(r"^c?fn=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m and m.group(2):
            names[m.group(1)] = m.group(2)
    return set(names.values())


def symbol_addresses(program):
    addresses = {}
    out = subprocess.run(["nm", "--defined-only", program], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTiWw":
            addresses.setdefault(parts[2], []).append(int(parts[0], 16))
    return addresses


def input_sections(map_path):
    """(start, end, section, file) of every text input section in a GNU ld link map."""
    sections = []
    pending = None
    entry = re.compile(r"^ (\.text\S*)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    for line in open(map_path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if re.match(r"^ \.text\S*$", line):
            pending = line.strip()
            continue
        m = entry.match(line)
        if m:
            name = m.group(1) or pending
            pending = None
            if name and name.startswith(".text"):
                start, size = int(m.group(2), 16), int(m.group(3), 16)
                if size:
                    sections.append((start, start + size, name, m.group(4)))
        else:
            pending = None
    return sorted(sections)


ISA_VARIANT = re.compile(r"^([a-z0-9_]+)-(avx|evex|sse|ssse|erms|no-vzeroupper)")


def pattern(section, origin):
    """The linker script's name for one input section, or None when it cannot be named."""
    if not (section in (".text", ".text.unlikely") or re.match(r"^\.text\.(avx|evex|sse)", section)):
        return f"*({section})"
    # Plain text of a C library member or a start-up object: its sections have no names of
    # their own, so name the file.
    member = re.match(r"^.*/(lib[^/]*\.a)\((.*)\)$", origin)
    if not member:
        return f"*{os.path.basename(origin)}({section})"
    variant = ISA_VARIANT.match(member.group(2))
    if variant:
        return f"*{member.group(1)}:{variant.group(1)}-*.o(.text .text.*)"
    return f"*{member.group(1)}:{member.group(2)}({section})"


def faulting_functions(program, work):
    """Functions whose code faulted on its first fetch in one run of `program`."""
    data = os.path.join(work, "faults.data")
    with open(os.devnull, "w") as null:
        subprocess.run(["perf", "record", "-q", "-e", "page-faults", "-c", "1", "-d", "-o", data,
                        program], check=True, stdout=null, stderr=null)
    out = subprocess.run(["perf", "script", "--no-demangle", "-i", data, "-F", "ip,addr,sym"],
                         check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        # The data address and its symbol, then the instruction's: equal on a fetch.
        parts = line.split()
        if len(parts) == 4 and parts[0] == parts[2] and parts[3] != "[unknown]":
            names.add(parts[3])
    return names


def linker_script(functions, program, link_map):
    addresses = symbol_addresses(program)
    sections = input_sections(link_map)
    starts = [s[0] for s in sections]
    chosen = []
    for name in sorted(functions):
        for address in addresses.get(name, []):
            i = bisect.bisect_right(starts, address) - 1
            if i < 0 or address >= sections[i][1]:
                continue
            line = pattern(sections[i][2], sections[i][3])
            if line and line not in chosen:
                chosen.append(line)
    text = ["/* Generated by scripts/gen_hot_text.py: the text a default run of diag_fellmoor",
            "   executes, kept together so that it is mapped in a few 64 KiB windows. */",
            "SECTIONS", "{", "  .text.hot_run :", "  {"]
    # In a fixed order, so that a rerun that finds the same sections writes the same file.
    text += [f"    {line}" for line in sorted(chosen)]
    text += ["  }", "}", "INSERT BEFORE .text;"]
    return "\n".join(text) + "\n"


def main():
    program = os.path.abspath(sys.argv[1])
    build_dir = os.path.dirname(os.path.dirname(program))
    target = os.path.relpath(program, build_dir)
    command = re.sub(r" -Wl,-T,\S*hot_text\.ld", "", link_command(build_dir, target))
    with tempfile.TemporaryDirectory() as work:
        relinked = os.path.join(work, "program")
        link_map = os.path.join(work, "program.map")
        script = os.path.join(work, "hot.ld")

        def relink(extra):
            subprocess.run(command.replace(f"-o {target}",
                                           f"-o {relinked} -Wl,-Map={link_map}{extra}"),
                           shell=True, check=True, cwd=build_dir)

        relink("")
        functions = executed_functions(relinked, work)
        text = linker_script(functions, relinked, link_map)
        for _ in range(4):
            with open(script, "w") as out:
                out.write(text)
            relink(f" -Wl,-T,{script}")
            # Which of the functions outside the group faults first differs from run to run
            # (one fault maps its neighbours): a few runs find them all.
            more = set().union(*(faulting_functions(relinked, work) for _ in range(5)))
            more -= functions
            if not more:
                break
            functions |= more
            text = linker_script(functions, relinked, link_map)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
