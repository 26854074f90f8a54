#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/<target>/.

The seeds are small, valid or nearly valid inputs that put each target on its main paths at
once; the fuzzers grow their own corpora from them. Rerun after changing a seed here and commit
the result.
"""

import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent


def write(target, seeds):
    folder = HERE / "corpus" / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


# Command line: two bytes (little-endian) of set variables, bit i for the i-th of ALLOW_UNSTABLE,
# TEST_SHUFFLE, TEST_SHUFFLE_SEED, TEST_NOCAPTURE, TEST_TIME_UNIT, TEST_TIME_INTEGRATION,
# TEST_TIME_DOCTEST, TEST_TOTAL_SHARDS, TEST_SHARD_INDEX, TARNWICK_HARD_TIME_LIMIT,
# TARNWICK_RETRIES, TARNWICK_REUSED_WORKERS, TEST_THREADS; then NUL-separated values of the set
# variables and the arguments.
def command_line(mask, *elements):
    return struct.pack("<H", mask) + b"\0".join(e.encode() for e in elements)


(ALLOW, SHUFFLE, SEED, NOCAPTURE, UNIT, INTEGRATION, DOCTEST, TOTAL_SHARDS,
 SHARD_INDEX, HARD_LIMIT, RETRIES, REUSED, THREADS) = (1 << i for i in range(13))

write("command_line", {
    "no_arguments": command_line(0),
    "list_after_filter": command_line(0, "foo", "--list"),
    "quiet_pretty": command_line(0, "-q", "--format", "pretty"),
    "threads_skip": command_line(0, "--test-threads=+4", "foo", "--skip=bar", "--skip", ""),
    "help_cluster": command_line(0, "-qh"),
    "unknown_in_cluster": command_line(0, "-hq", "-x"),
    "colour_bad": command_line(0, "--color", "ALWAYS", "--format", "bad"),
    "logfile_exact": command_line(0, "--logfile", "out", "--exact", "--", "--list"),
    "nocapture_env": command_line(NOCAPTURE, "00", "--nocapture", "--no-capture"),
    "json_gate": command_line(ALLOW, "", "-Zunstable-options", "--format", "json",
                              "--shuffle-seed", "+007"),
    "junit_long_z": command_line(ALLOW | SHUFFLE, "1", "", "--Z", "unstable-options",
                                 "--format=junit", "--fail-fast", "--exclude-should-panic"),
    "bad_seed_variable": command_line(ALLOW | SEED, "1", "12x", "-Z", "unstable-options"),
    "time_thresholds": command_line(ALLOW | UNIT | INTEGRATION | DOCTEST, "1", "500,2000",
                                    "100,50", "7", "-Z", "unstable-options", "--report-time",
                                    "--ensure-time"),
    "ignored_both": command_line(0, "--ignored", "--include-ignored", "--bench", "--test"),
    "threads_overflow": command_line(0, "--test-threads=18446744073709551616"),
    "shard": command_line(TOTAL_SHARDS | SHARD_INDEX, "3", "2", "--list"),
    "shard_index_too_large": command_line(TOTAL_SHARDS | SHARD_INDEX, "2", "+2"),
    "run_variables": command_line(HARD_LIMIT | RETRIES | REUSED | THREADS, "500ms", "3", "on",
                                  "+2"),
    "bad_run_variable": command_line(RETRIES | THREADS, "101", "0", "--list"),
})


# Expander: a parameter count byte, nine 32-bit little-endian parameters, the capability.
def expansion(capability, *parameters):
    padded = list(parameters) + [0] * (9 - len(parameters))
    return bytes([len(parameters)]) + struct.pack("<9i", *padded) + capability


write("param_string", {
    "setaf": expansion(b"\x1b[3%p1%dm", 2),
    "bright_colours": expansion(
        b"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 12),
    "cursor": expansion(b"\x1b[%i%p1%d;%p2%dH", 23, 79),
    "formats": expansion(b"%p1%:-+#10.5x|%p2%:#o|%p3% 5d|%p4%.3X", -5, 8, 42, 255),
    "arithmetic": expansion(b"%{2147483647}%{1}%+%d%p1%p2%/%d%p1%p2%m%d%p1%~%d", -2147483648, -1),
    "variables": expansion(b"%p1%Pa%ga%gA%c%'x'%c%p2%PZ%gZ%!%d", 65, 3),
    "logic": expansion(b"%p1%p2%A%p1%p2%O%=%t%{1}%e%{0}%;%d%p1%p2%<%p1%p2%>%^%d", 1, 0),
    "errors": expansion(b"%s%l%p0%Pz%", 1),
    "ten_parameters": expansion(b"%p9%d%p1%c", *range(1, 10)),
})


# Terminal descriptions in the compiled format. Capabilities sit at their fixed positions in the
# format's standard order; only those the seeds use are named here, others go by position.
BOOLEANS = {"am": 1, "xenl": 4, "bce": 28}
NUMBERS = {"cols": 0, "lines": 2, "colors": 13, "pairs": 14}
STRINGS = {"cup": 10, "bold": 27, "sgr0": 39, "sgr": 131, "op": 297, "setaf": 359, "setab": 360}


def description(names, flags=(), numbers=None, strings=None, wide=False, trailing=b""):
    numbers = numbers or {}
    strings = strings or {}
    name_bytes = names.encode() + b"\0"
    boolean_count = max((BOOLEANS[f] + 1 for f in flags), default=0)
    booleans = bytearray(boolean_count)
    for flag in flags:
        booleans[BOOLEANS[flag]] = 1
    number_count = max((NUMBERS[n] + 1 for n in numbers), default=0)
    absent = 0xFFFFFFFF if wide else 0xFFFF
    number_values = [absent] * number_count
    for name, value in numbers.items():
        number_values[NUMBERS[name]] = value
    string_count = max((STRINGS.get(s, s) + 1 for s in strings), default=0)
    offsets = [0xFFFF] * string_count
    table = b""
    for name, value in strings.items():
        if value == b"":
            offsets[STRINGS.get(name, name)] = 0xFFFE
            continue
        offsets[STRINGS.get(name, name)] = len(table)
        table += value + b"\0"
    out = struct.pack("<6h", 0o1036 if wide else 0o432, len(name_bytes), boolean_count,
                      number_count, string_count, len(table))
    out += name_bytes + bytes(booleans)
    if (len(name_bytes) + boolean_count) % 2:
        out += b"\0"
    out += struct.pack("<%d%s" % (number_count, "I" if wide else "H"), *number_values)
    out += struct.pack("<%dH" % string_count, *offsets)
    return out + table + trailing


COLOUR_STRINGS = {
    "setaf": b"\x1b[3%p1%dm",
    "setab": b"\x1b[4%p1%dm",
    "sgr0": b"\x1b[0m",
    "op": b"\x1b[39;49m",
    "bold": b"\x1b[1m",
    "cup": b"\x1b[%i%p1%d;%p2%dH",
}

eight = description("seed-8color|eight colours", flags=("am", "xenl"),
                    numbers={"cols": 80, "lines": 24, "colors": 8}, strings=COLOUR_STRINGS)
write("terminfo", {
    "eight_colours": eight,
    "wide_numbers": description(
        "seed-direct|32-bit numbers", flags=("am", "bce"),
        numbers={"cols": 80, "colors": 0x1000000, "pairs": 0x10000},
        strings={**COLOUR_STRINGS,
                 "setaf": b"\x1b[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;"
                          b"%p1%{255}%&%d%;m"},
        wide=True),
    "sixteen_bright": description(
        "seed-16color", numbers={"colors": 16},
        strings={"setaf": b"\x1b[%?%p1%{8}%<%t3%p1%e9%p1%{8}%-%;%dm", "setab": b"\x1b[4%p1%dm",
                 "sgr": b"\x1b[0%?%p1%t;7%;m"}),
    "no_setab_empty_sgr0": description("seed-mono|no background", numbers={"colors": 8},
                                       strings={"setaf": b"\x1b[3%p1%dm", "sgr0": b""}),
    "extended_after_table": description("seed-ext", numbers={"colors": 8},
                                        strings=COLOUR_STRINGS, trailing=b"\x01\x00\x02\x00junk"),
    "truncated_table": eight[:-3],
    # Larger than the reader's 8192-byte block, so that the string table spans two reads.
    "two_blocks": description(
        "seed-large|a description past one block", numbers={"colors": 8},
        strings={**COLOUR_STRINGS,
                 **{i: b"\x1b[%p1%d;%p2%d;" + b"x" * 30 + bytes([65 + i % 26]) for i in range(200)
                    if i not in STRINGS.values()}}),
})


# Float rendering: a 64-bit float's bits, then a 32-bit float's bits (the target reads a double
# from the first eight bytes and a float from the last four).
def floats(double, single):
    return struct.pack("<d", double) + struct.pack("<f", single)


def float_bits(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


write("render_float", {
    "ones": floats(1.0, 1.0),
    "small_thresholds": floats(1e-4, float_bits(0x38D1B717)),
    "large_thresholds": floats(1e16, float_bits(0x5A0E1BCA)),
    "noise_scale": floats(2.3283064365386963e-10, 1.4142135),
    "integral": floats(1e15, 192.0),
    "subnormals": floats(5e-324, float_bits(1)),
    "extremes": floats(1.7976931348623157e308, float_bits(0x7F7FFFFF)),
    "negative_zero": floats(-0.0, -0.0),
    "infinities": floats(float("-inf"), float("inf")),
    "nan": floats(float("nan"), float("nan")),
})


# Text transforms: texts a check might print or carry in a message.
write("text_escape", {
    "lines": b"first line\nsecond line\n",
    "blank_lines": b"a\n\nb",
    "cdata_close": b"x]]>y]]]>",
    "processing_instruction": b"<?xml version=\"1.0\"?>",
    "escapes": b"tab\there \"quoted\" back\\slash\r\n\x00\x01\x7f",
    "invalid_utf8": b"\xff\xfe ok \xc0\xaf \xed\xa0\x80 \xf0\x9f\x98",
    "non_ascii": "combining e\u0301 emoji \U0001F600 \u00e9 \u0085 \ufffe".encode(),
    "attribute": b"a & b < c \"d\" 'e'",
})
