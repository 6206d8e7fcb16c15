#!/usr/bin/python3
"""Draws the program icon, assets/icon_256.png: 256 x 256, 8-bit RGBA.

Standard library only. A rounded square in the graphite rail colour holding a speech
bubble in the accent colour with a white "H". Rendered with 4 x 4 supersampling.

    /usr/bin/python3 scripts/make_icon.py [output.png]
"""

import os
import struct
import sys
import zlib

SIZE = 256
SAMPLES = 4

BACKGROUND = (0x16, 0x19, 0x20)
BUBBLE = (0xE0, 0x91, 0x45)
LETTER = (0xFF, 0xFF, 0xFF)


def in_rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def colour_at(x, y):
    """The colour and coverage of one sample point, top layer first."""
    in_bubble = in_rounded_rect(x, y, 48, 52, 208, 178, 34) or \
        in_triangle(x, y, (78, 170), (122, 170), (70, 214))
    if in_bubble:
        # The H: two posts and a bar.
        if (84 <= x <= 108 or 148 <= x <= 172) and 80 <= y <= 150:
            return LETTER
        if 108 <= x <= 148 and 104 <= y <= 126:
            return LETTER
        return BUBBLE
    if in_rounded_rect(x, y, 8, 8, 248, 248, 52):
        return BACKGROUND
    return None


def render():
    rows = []
    step = 1.0 / SAMPLES
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row += bytes((r // a, g // a, b // a, a * 255 // (SAMPLES * SAMPLES)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + \
        chunk(b"IEND", b"")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "assets", "icon_256.png")
    with open(out, "wb") as f:
        f.write(png(render()))


if __name__ == "__main__":
    main()
