#!/usr/bin/env python3
"""Writes the IPC client fuzzer's seeds (corpus/ipc/), in the input layout ipc_client_fuzz.cpp
describes: a connection's set-up, then a run of operations.

Run: python3 tests/fuzz/make_ipc_seeds.py. The files are committed; this script documents them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_VERSION = 0x39990000
SIM_WORD = 0xFADE0009

READ, READ_NO_DEST, WRITE, EXCHANGE, EXCHANGE_OVERLAID, FILL, HUGE_READ, CLOSE_OR_OPEN = range(8)


def setup(flags=0, module=MODULE_VERSION, sim=SIM_WORD, requested=None, tries=()):
    out = bytes([flags | (128 if requested is not None else 0)]) + struct.pack("<II", module, sim)
    if requested is not None:
        out += struct.pack("<H", requested)
    return out + bytes([len(tries)]) + bytes(tries)


def size(n):
    return bytes([n]) if n < 0x80 else b"\x80" + struct.pack("<H", n)


def read(offset, n, destination=True):
    return bytes([READ if destination else READ_NO_DEST]) + struct.pack("<H", offset) + size(n)


def write(offset, data):
    return bytes([WRITE]) + struct.pack("<H", offset) + size(len(data)) + data


def overlaid(at, data):
    return bytes([EXCHANGE_OVERLAID]) + struct.pack("<H", at) + bytes([len(data)]) + data


def seed(name, data):
    folder = os.path.join(HERE, "corpus", "ipc")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


EXCHANGE_OP = bytes([EXCHANGE])
# The gauge's poll: its readings answered and delivered, a write among them.
seed("poll-delivered", setup() + read(0x02BC, 4) + read(0x0280, 1) + write(0x0330, b"\x01\x00")
     + read(0x66C0, 1) + read(0x3308, 4, destination=False) + EXCHANGE_OP
     + read(0x02BC, 4) + EXCHANGE_OP)
# Every handshake outcome: too old a module, a word without the signature, the wrong
# simulator, versions that stay 0 for all five exchanges, and the fallback window.
seed("old-module", setup(module=0x19980004))
seed("no-signature", setup(sim=0x00000009))
seed("wrong-simulator", setup(requested=7))
seed("right-simulator", setup(requested=9) + read(0x02BC, 4) + EXCHANGE_OP)
seed("versions-zero", setup(module=0, sim=0))
seed("handshake-unanswered", setup(tries=(1,) * 9))
seed("fallback-window", setup(flags=1 | 2, module=0x19980004))
# Each system call failing in turn.
for bit, name in ((1, "no-window"), (4, "no-message"), (8, "no-atom"), (16, "name-taken"),
                  (32, "no-mapping"), (64, "no-view")):
    seed(name, setup(flags=bit))
# Sends: answered late, never answered (with and without an error code), answered otherwise.
seed("send-retried", setup(tries=(0, 1, 1, 1)) + read(0x02BC, 4) + EXCHANGE_OP)
seed("send-unanswered", setup(tries=(0,) + (1,) * 9) + read(0x02BC, 4) + EXCHANGE_OP)
seed("send-failed", setup(tries=(0,) + (3,) * 9) + read(0x02BC, 4) + EXCHANGE_OP)
seed("reply-zero", setup(tries=(0,) + (4,)) + read(0x02BC, 4) + EXCHANGE_OP)
seed("reply-two", setup(tries=(0,) + (8,)) + read(0x02BC, 4) + EXCHANGE_OP)
# A full block: one large read and what no longer fits; small records to the last one; a size
# no block holds; nothing queued; closed and opened again.
seed("block-full", setup() + read(0x0000, 0x7EE0) + read(0x0000, 16) + write(0x0330, b"\x01")
     + EXCHANGE_OP)
seed("many-records", setup() + bytes([FILL, 0]) + EXCHANGE_OP + bytes([FILL, 3]) + EXCHANGE_OP)
seed("huge-size", setup() + bytes([HUGE_READ]) + struct.pack("<HI", 0x02BC, 0xFFFFFFF0)
     + EXCHANGE_OP + EXCHANGE_OP)
seed("close-reopen", setup() + read(0x02BC, 4) + bytes([CLOSE_OR_OPEN, 1]) + read(0x02BC, 4)
     + EXCHANGE_OP + bytes([CLOSE_OR_OPEN, 0]) + read(0x02BC, 4) + bytes([CLOSE_OR_OPEN, 0])
     + EXCHANGE_OP)
# Another process's bytes over the block after serving: over a read's data (still delivered),
# over a header (refused), over the end marker (an unknown kind there).
seed("overlay-data", setup() + read(0x02BC, 4) + overlaid(16, b"\x11\x22\x33\x44"))
seed("overlay-header", setup() + read(0x02BC, 4) + read(0x0280, 1) + overlaid(4, b"\xBD\x02"))
seed("overlay-end", setup() + write(0x0330, b"\x01\x00") + overlaid(14, b"\x07\x00\x00\x00"))
