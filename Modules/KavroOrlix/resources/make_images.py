#!/usr/bin/env python3
"""Draws the product's images: the logo icon in every size, the banner and the installer
pictures. Writes PNG, BMP and ICO files with the standard library only.

    make_images.py <icon folder> [<launcher icon folder>]
"""
import os
import struct
import sys
import zlib

BLUE = (0x3B, 0xB6, 0xFF)
GREEN = (0x06, 0xC6, 0x7B)
GREY = (0xA8, 0xA8, 0xA8)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def inside(poly, x, y):
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            if x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
    return hit


def rounded_square(x, y, size, radius):
    # Inside a square [0,size) with rounded corners.
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def cube_faces(cx, cy, r):
    # An isometric cube: top, left and right faces.
    h = r * 0.866
    top = [(cx, cy - r), (cx + h, cy - r / 2), (cx, cy), (cx - h, cy - r / 2)]
    left = [(cx - h, cy - r / 2), (cx, cy), (cx, cy + r), (cx - h, cy + r / 2)]
    right = [(cx, cy), (cx + h, cy - r / 2), (cx + h, cy + r / 2), (cx, cy + r)]
    return [(top, 1.0), (left, 0.78), (right, 0.62)]


def logo_pixel(x, y, size):
    """RGBA of the logo at (x, y) for a logo of `size` pixels (unsampled)."""
    if not rounded_square(x, y, size, size * 0.22):
        return (0, 0, 0, 0)
    base = mix(BLUE, GREEN, (x + y) / (2.0 * size))
    for face, light in cube_faces(size / 2.0, size / 2.0 + size * 0.02, size * 0.31):
        if inside(face, x, y):
            return mix(base, (255, 255, 255), light) + (255,)
    # A thin base plate below the cube, like a print bed.
    if size * 0.18 < x < size * 0.82 and size * 0.84 < y < size * 0.88:
        return mix(base, (255, 255, 255), 0.55) + (255,)
    return base + (255,)


def draw_logo(size):
    samples = [(0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sx, sy in samples:
                p = logo_pixel(x + sx, y + sy, size)
                for i in range(3):
                    acc[i] += p[i] * p[3]
                acc[3] += p[3]
            a = acc[3] / 4.0
            if acc[3]:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(a)),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            raw.extend(p if len(p) == 4 else p + (255,))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bmp_bytes(rows):
    # 24-bit bottom-up BMP.
    height = len(rows)
    width = len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for p in row:
            line.extend((p[2], p[1], p[0]))
        line.extend(b"\0" * (stride - len(line)))
        pixels.extend(line)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def ico_dib(rows):
    # A 32-bit icon entry: BITMAPINFOHEADER with double height, BGRA rows, then an AND mask.
    size = len(rows)
    xor = bytearray()
    for row in reversed(rows):
        for p in row:
            xor.extend((p[2], p[1], p[0], p[3]))
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_stride * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + mask


def ico_bytes(images):
    # images: {size: rows}; 256 is stored as PNG, the others as 32-bit DIBs.
    entries = []
    for size in sorted(images):
        data = png_bytes(images[size]) if size >= 256 else ico_dib(images[size])
        entries.append((size, data))
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        dim = 0 if size >= 256 else size
        out.extend(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset))
        offset += len(data)
    for _, data in entries:
        out.extend(data)
    return bytes(out)


# 5 x 7 block letters for the banner text.
GLYPHS = {
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "I": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    "X": ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    " ": ["....."] * 7,
}


def draw_text(rows, text, left, top, cell, colour):
    x0 = left
    for ch in text:
        glyph = GLYPHS[ch]
        for gy, line in enumerate(glyph):
            for gx, mark in enumerate(line):
                if mark == "X":
                    for y in range(top + gy * cell, top + (gy + 1) * cell):
                        row = rows[y]
                        for x in range(x0 + gx * cell, x0 + (gx + 1) * cell):
                            row[x] = colour
        x0 += 6 * cell


def draw_banner(width, height, logo_size, text_cell, background=(255, 255, 255)):
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        left = mix(background, mix(BLUE, background, 0.85), t)
        rows.append([left] * width)
    # A coloured strip along the bottom.
    strip = max(2, height // 40)
    for y in range(height - strip, height):
        rows[y] = [mix(BLUE, GREEN, x / width) for x in range(width)]
    logo = draw_logo(logo_size)
    ox = max(4, height // 10)
    oy = (height - strip - logo_size) // 2
    for y, row in enumerate(logo):
        target = rows[oy + y]
        for x, p in enumerate(row):
            if p[3]:
                a = p[3] / 255.0
                target[ox + x] = mix(target[ox + x], p[:3], a)
    if text_cell:
        text_top = (height - strip - 7 * text_cell) // 2
        draw_text(rows, "KAVRO ORLIX", ox + logo_size + ox, text_top, text_cell, (40, 48, 60))
    return rows


def main():
    icons = sys.argv[1] if len(sys.argv) > 1 else "Kavro Orlix Icons"
    launcher = sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(icons, exist_ok=True)
    sizes = [16, 24, 32, 48, 64, 72, 96, 128, 256]
    logos = {s: draw_logo(s) for s in sizes}
    ico = ico_bytes(logos)
    for name in ("logo_icon.ico", "installer_logo_icon.ico"):
        with open(os.path.join(icons, name), "wb") as f:
            f.write(ico)
    with open(os.path.join(icons, "kavro.png"), "wb") as f:
        f.write(png_bytes(draw_logo(192)))
    with open(os.path.join(icons, "kavro_full.png"), "wb") as f:
        f.write(png_bytes(draw_banner(1920, 907, 520, 18)))
    with open(os.path.join(icons, "installer_banner_top.bmp"), "wb") as f:
        f.write(bmp_bytes(draw_banner(493, 58, 44, 0)))
    with open(os.path.join(icons, "installer_dialog.bmp"), "wb") as f:
        f.write(bmp_bytes(draw_banner(493, 312, 140, 0)))
    if launcher:
        for s in sizes:
            folder = os.path.join(launcher, str(s))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "kavro-orlix.png"), "wb") as f:
                f.write(png_bytes(logos[s]))


if __name__ == "__main__":
    main()
