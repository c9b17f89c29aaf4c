#!/usr/bin/env python3
"""Writes the module double fuzzer's seeds (fuzz_corpus/): options, control file, script and a
client's block, split by NUL bytes, as module_double_fuzz.cpp describes.

Run: python3 tests/module_double/make_fuzz_corpus.py. The files are committed; this script
documents them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def read(offset, size, destination=1):
    return struct.pack("<IIII", 1, offset, size, destination) + b"\0" * size


def write(offset, data):
    return struct.pack("<III", 2, offset, len(data)) + data


POLL = read(0x02BC, 4) + read(0x0280, 1) + write(0x330A, b"\xd2\x07") + read(0x9000, 1) \
    + struct.pack("<I", 0)


def seed(name, options, control="", script="", block=POLL, flags=0):
    data = (options.encode() + b"\0" + control.encode() + b"\0" + script.encode() + b"\0"
            + bytes([flags]) + block)
    folder = os.path.join(HERE, "fuzz_corpus")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


SCRIPT = "# t off value\n0 0x02BC 0kt\n0.02 0x9000 -10\n0.05 0x3304 0x19980004 4\n0.03 0x0280 0x7 1\n0.08 loop\n"
seed("options", "--class=FS98MAIN\n--module-version\n0x19980005\n--sim-word=0xFADE0009\n"
     "--sim-version=0xFADE0008\n--ring-offset\n0x66C0\n--ias\n120\n--ring=3\n--lights\n0x5\n"
     "--set=0x0330 1 2\n--reply\n1\n--speed=2.5\n--start\n1\n--log\nlog\n--lifetime\n20")
seed("help", "--help")
seed("bad-options", "--ring-offset\n0x10000\n--speed=0\n--script")
seed("demo-flight", "--demo\n--speed=50", "flight stop\nflight demo\n")
seed("script-flight", "--script\ns\n--loop\n--speed\n4", "flight script s\n", SCRIPT)
seed("script-missing", "--script=none")
for start in (30, 90, 200, 400, 800):
    seed("demo-at-%d" % start, "--demo\n--start=%d\n--speed=100" % start)
seed("control-missing", "--control\nnone", "reply 0\n")
seed("control-bad-script", "", "flight script none\nflight demo\nflight script\nflight\n")
# More records than the log shows.
seed("many-records", "", "corrupt dest 70 1\n", block=read(0x0100, 0) * 70 + struct.pack("<I", 0))
seed("control", "", "set 0x02BC 120kt 4\nset 0xFFFF 1 2\nset 0x3304 0x19980004\n"
     "reply 0\nreply 1\nslow 5\nslow 0\nhang 15\nnote a note\n# a comment\n\n"
     "corrupt kind 0\ncorrupt offset 0 0x1234\ncorrupt size 1 0xFFFFFFFF\ncorrupt dest 3 0\n"
     "corrupt kind 4 9\nmangle on\nmangle off\nunknown words\nvanish 2\n")
seed("control-replaced", "", "reply 2\n\vset 0x02BC 60kt\nvanish\n")
seed("corrupt-many", "", "corrupt kind 0\n" * 18)
seed("block-exact", "", "mangle on\n", block=POLL, flags=1)
seed("block-cut", "", "", block=POLL[:-6], flags=1)
seed("no-atom", "", "", flags=2)
seed("no-mapping", "", "", flags=4)
seed("odd-kind", "", "", block=read(0x3308, 4) + struct.pack("<I", 7) + b"\xff" * 12)
