#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the picture fixtures of the codec and canvas tests into this folder.

PNG files are built here with zlib and struct only, so their pixels are known exactly; the
crafted PNG files break one rule each. The JPEG files are written by make_jpeg_fixtures.cpp
(compiled here against libjpeg); the crafted JPEG files are patched copies of them.

Run once from anywhere: python3 tests/data/pictures/make_pictures.py
The outputs are committed; the tests do not run this script.
"""

import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def ihdr(width, height, depth, colour, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def png(header, raw, extra=b""):
    return SIGNATURE + header + extra + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def sub_filter(row, bpp):
    out = bytearray(row)
    for i in range(bpp, len(row)):
        out[i] = (row[i] - row[i - bpp]) & 0xFF
    return bytes(out)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def rgb_3x2():
    row0 = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])
    row1 = bytes([255, 255, 255, 0, 0, 0, 128, 64, 32])
    # The second row uses the Sub filter, so that decoding must undo a filter.
    raw = b"\x00" + row0 + b"\x01" + sub_filter(row1, 3)
    return png(ihdr(3, 2, 8, 2), raw)


def adam7_rgb(width, height):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        ys = range(y0, height, dy)
        if not xs or not ys:
            continue
        for y in ys:
            raw += b"\x00" + b"".join(bytes([x * 50, y * 50, 100]) for x in xs)
    return png(ihdr(width, height, 8, 2, interlace=1), raw)


def main():
    write("rgb_3x2.png", rgb_3x2())
    write("rgba_2x2.png", png(ihdr(2, 2, 8, 6),
                              b"\x00" + bytes([255, 0, 0, 255, 0, 255, 0, 128]) +
                              b"\x00" + bytes([0, 0, 255, 0, 10, 20, 30, 40])))
    write("grey1_8x1.png", png(ihdr(8, 1, 1, 0), b"\x00" + bytes([0b10110010])))
    # Indexes 0, 1, 2 at two bits each; index 0 transparent, 1 at alpha 200, 2 opaque.
    write("palette_trns_3x1.png", png(ihdr(3, 1, 2, 3), b"\x00" + bytes([0b00011000]),
                                      chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) +
                                      chunk(b"tRNS", bytes([0, 200]))))
    write("grey16_2x1.png", png(ihdr(2, 1, 16, 0), b"\x00" + bytes([0x00, 0x00, 0xFF, 0xFF])))
    write("adam7_rgb_5x5.png", adam7_rgb(5, 5))

    good = rgb_3x2()
    tiny = b"\x00" + bytes(3)
    write("bad_huge_side.png", png(ihdr(100000, 100000, 8, 2), tiny))
    write("bad_too_many_pixels.png", png(ihdr(16000, 16000, 8, 2), tiny))
    write("bad_zero_width.png", png(ihdr(0, 1, 8, 2), tiny))
    write("bad_colour_type.png", png(ihdr(1, 1, 8, 5), tiny))
    broken_crc = bytearray(good)
    broken_crc[8 + 8 + 13] ^= 0x01  # first byte of the IHDR CRC
    write("bad_header_crc.png", bytes(broken_crc))
    garbage = bytes(range(7, 200, 3))
    write("bad_zlib.png", SIGNATURE + ihdr(3, 2, 8, 2) + chunk(b"IDAT", garbage) + chunk(b"IEND", b""))
    write("bad_missing_rows.png", png(ihdr(3, 2, 8, 2), b"\x00" + bytes(9)))

    with tempfile.TemporaryDirectory() as tmp:
        tool = os.path.join(tmp, "make_jpeg_fixtures")
        subprocess.run(["g++", "-std=c++20", "-O1", "-o", tool, os.path.join(HERE, "make_jpeg_fixtures.cpp"), "-ljpeg"],
                       check=True)
        subprocess.run([tool, HERE], check=True)

    with open(os.path.join(HERE, "quadrants_16x16.jpg"), "rb") as f:
        jpeg = bytearray(f.read())
    sof = jpeg.index(b"\xff\xc0")
    jpeg[sof + 5:sof + 9] = struct.pack(">HH", 65000, 65000)  # height, width
    write("bad_huge.jpg", bytes(jpeg))
    write("bad_no_image.jpg", b"\xff\xd8\xff\xd9")


if __name__ == "__main__":
    main()
