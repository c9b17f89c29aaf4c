#!/usr/bin/env python3
"""Writes the small broken and odd PNG files that the decoder tests embed (fixtures/), and the
PNG fuzzer's seeds (fuzz_corpus/): one file of every shape the decoder handles, each behind the
byte that picks the side it is brought to.

Run: python3 tests/render/make_fixtures.py. The files are committed; this script documents how
they were made (by hand, with zlib, independent of libpng's writer).
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, bad_crc=False):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    if bad_crc:
        crc ^= 0x1
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def ihdr(width, height, depth, colour):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))


def rgba_rows(width, height):
    rows = b""
    for y in range(height):
        rows += b"\x00"  # filter: none
        for x in range(width):
            rows += bytes([x * 30 % 256, y * 30 % 256, (x + y) * 15 % 256, 255 - x * 10])
    return rows


def rgba_png(width, height, extra=b""):
    return (SIGNATURE + ihdr(width, height, 8, 6) + extra
            + chunk(b"IDAT", zlib.compress(rgba_rows(width, height))) + chunk(b"IEND", b""))


def write(name, data, folder="fixtures"):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


good = rgba_png(8, 8)
write("truncated.png", good[: len(good) // 2])
write("no_iend.png", good[: -12])
write("bad_signature.png", b"\x89PNG\r\n\x1a\x0a"[:7] + b"\x00" + good[8:])
write("bad_ihdr_crc.png", SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 6, 0, 0, 0), bad_crc=True)
      + good[33:])
write("bad_zlib.png", SIGNATURE + ihdr(8, 8, 8, 6) + chunk(b"IDAT", b"\x78\x9c" + b"\xff" * 40)
      + chunk(b"IEND", b""))
write("short_image_data.png", SIGNATURE + ihdr(8, 8, 8, 6)
      + chunk(b"IDAT", zlib.compress(rgba_rows(8, 8)[:40])) + chunk(b"IEND", b""))
write("no_idat.png", SIGNATURE + ihdr(8, 8, 8, 6) + chunk(b"IEND", b""))
write("huge.png", SIGNATURE + ihdr(60000, 60000, 8, 6)
      + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))
# A text chunk that claims 1.19 GB and holds a few bytes (found by the fuzzer).
write("huge_text_chunk.png", SIGNATURE + ihdr(8, 8, 8, 6) + struct.pack(">I", 0x47000012) + b"tEXtSoft")
# Valid, with ancillary chunks the gauge never uses: text, significant bits, pixel density,
# and a private chunk of an editing tool.
write("ancillary_chunks.png", rgba_png(8, 8, chunk(b"tEXt", b"Software\x00hand made")
      + chunk(b"sBIT", b"\x08\x08\x08\x08") + chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
      + chunk(b"prVt", b"editor state")))


# The fuzzer's seeds. Samples of every colour type and bit depth, packed as the format packs
# them (below 8 bits, most significant first), optionally Adam7-interlaced.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def sample(x, y, c, depth):
    top = (1 << depth) - 1
    if (x + y) % 5 == 0:
        return 0  # some exactly black (or index 0) pixels: transparent when there is no alpha
    return (x * 7 + y * 13 + c * 29) % (top + 1)


def packed_row(width, y, xs, colour, depth):
    bits = []
    for x in xs:
        for c in range(CHANNELS[colour]):
            bits.append(sample(x, y, c, depth))
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in bits)
    if depth == 8:
        return bytes(bits)
    out, acc, used = bytearray(), 0, 0
    for v in bits:
        acc = (acc << depth) | v
        used += depth
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def image_data(width, height, colour, depth, interlaced):
    raw = b""
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, width, dx))
        if not xs:
            continue
        for y in range(y0, height, dy):
            raw += b"\x00" + packed_row(width, y, xs, colour, depth)
    return zlib.compress(raw)


def shaped_png(width, height, colour, depth, interlaced=False, extra=b""):
    header = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0,
                                        1 if interlaced else 0))
    return (SIGNATURE + header + extra
            + chunk(b"IDAT", image_data(width, height, colour, depth, interlaced))
            + chunk(b"IEND", b""))


def palette(depth):
    entries = 1 << depth
    return chunk(b"PLTE", b"".join(bytes([i * 37 % 256, i * 91 % 256, 255 - i]) for i in
                                   range(entries)))


def side_byte(lamp, dpi):
    # The fuzzer's first byte: bit 0 the lamp's side, the rest (dpi - 72) / 2.
    return bytes([((dpi - 72) // 2) << 1 | (1 if lamp else 0)])


def seed(name, png, lamp=True, dpi=96):
    write(name, side_byte(lamp, dpi) + png, folder="fuzz_corpus")


seed("palette8.bin", shaped_png(7, 5, 3, 8, extra=palette(8)))
seed("palette1.bin", shaped_png(9, 3, 3, 1, extra=palette(1)))
seed("palette2.bin", shaped_png(5, 4, 3, 2, extra=palette(2)))
seed("palette4-trns.bin", shaped_png(6, 6, 3, 4, extra=palette(4)
     + chunk(b"tRNS", bytes([0, 128, 255, 64]))))
seed("grey1.bin", shaped_png(10, 3, 0, 1))
seed("grey2.bin", shaped_png(7, 2, 0, 2))
seed("grey4.bin", shaped_png(5, 5, 0, 4))
seed("grey8.bin", shaped_png(4, 6, 0, 8), lamp=False, dpi=120)
seed("grey16.bin", shaped_png(3, 3, 0, 16))
seed("grey8-trns.bin", shaped_png(4, 4, 0, 8, extra=chunk(b"tRNS", struct.pack(">H", 0))))
seed("grey-alpha8.bin", shaped_png(5, 3, 4, 8))
seed("grey-alpha16.bin", shaped_png(3, 4, 4, 16), dpi=288)
seed("rgb8.bin", shaped_png(6, 4, 2, 8), dpi=144)
seed("rgb16.bin", shaped_png(4, 3, 2, 16))
seed("rgb8-trns.bin", shaped_png(4, 4, 2, 8, extra=chunk(b"tRNS", struct.pack(">HHH", 7, 13, 29))))
seed("rgba16.bin", shaped_png(5, 5, 6, 16), lamp=False, dpi=72)
seed("rgba8-interlaced.bin", shaped_png(11, 9, 6, 8, interlaced=True))
seed("grey2-interlaced.bin", shaped_png(13, 7, 0, 2, interlaced=True))
seed("rgb8-interlaced.bin", shaped_png(9, 10, 2, 8, interlaced=True), dpi=326)
# At the side asked for already (30 x 30 at 96 dpi): kept as it is, not resampled.
seed("rgba8-own-size.bin", shaped_png(30, 30, 6, 8))
# A good file cut short, and the ancillary chunks the decoder skips.
seed("rgba8-truncated.bin", rgba_png(8, 8)[:60])
seed("ancillary.bin", rgba_png(8, 8, chunk(b"tEXt", b"Software\x00hand made")
     + chunk(b"prVt", b"editor state")), dpi=240)
