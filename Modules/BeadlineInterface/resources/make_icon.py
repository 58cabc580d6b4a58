#!/usr/bin/env python3
"""Draws the module's "3d_printer" icon (64 x 64, RGBA PNG) with the standard library only:
a printer frame with its gantry and print head over a blue bed with a green part on it.

    make_icon.py <output.png>
"""
import struct
import sys
import zlib

SIZE = 64
SAMPLES = 4  # per axis, for smooth edges

FRAME = (0x47, 0x55, 0x69)
RAIL = (0x94, 0xA3, 0xB8)
BED = (0x3B, 0x82, 0xF6)
PART = (0x10, 0xB9, 0x81)
HEAD = (0xF5, 0x9E, 0x0B)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                hit = not hit
        return hit
    return inside


# Later shapes paint over earlier ones.
SHAPES = [
    (rect(8, 6, 14, 56), FRAME),     # left post
    (rect(50, 6, 56, 56), FRAME),    # right post
    (rect(8, 6, 56, 12), FRAME),     # top bar
    (rect(4, 52, 60, 59), FRAME),    # base
    (rect(14, 17, 50, 21), RAIL),    # gantry rail
    (rect(13, 44, 51, 49), BED),     # bed
    (polygon([(23, 44), (41, 44), (37, 31), (27, 31)]), PART),  # printed part
    (rect(25, 13, 39, 25), HEAD),    # print head
    (polygon([(29, 25), (35, 25), (32, 29)]), HEAD),  # nozzle
]


def pixel(px, py):
    totals = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            colour = None
            for inside, c in SHAPES:
                if inside(x, y):
                    colour = c
            if colour:
                for i in range(3):
                    totals[i] += colour[i]
                totals[3] += 1
    n = SAMPLES * SAMPLES
    if totals[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(totals[i] / totals[3]) for i in range(3)) + (round(255 * totals[3] / n),)


def png_bytes(rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw.extend(p)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as out:
        out.write(png_bytes(rows))


if __name__ == "__main__":
    main()
