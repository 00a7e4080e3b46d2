#!/usr/bin/env python3
"""Draws the bundled sample: a round badge logo with a soft shadow, on a
transparent background, as an 8-bit RGBA PNG.

    tools/draw_sample.py samples/logo.png

Deterministic: the same file every time. Uses only the standard library.
"""
import math
import struct
import sys
import zlib

SIZE = 256
SUPERSAMPLE = 4


def coverage(inside, x, y):
    """Fraction of the pixel at (x, y) for which inside(px, py) holds."""
    hits = 0
    for j in range(SUPERSAMPLE):
        for i in range(SUPERSAMPLE):
            if inside(x + (i + 0.5) / SUPERSAMPLE, y + (j + 0.5) / SUPERSAMPLE):
                hits += 1
    return hits / (SUPERSAMPLE * SUPERSAMPLE)


def star(cx, cy, outer, inner):
    points = []
    for k in range(10):
        radius = outer if k % 2 == 0 else inner
        angle = -math.pi / 2 + k * math.pi / 5
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))

    def inside(px, py):
        crossings = 0
        for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
            if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
                crossings += 1
        return crossings % 2 == 1

    return inside


def disc(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def over(dst, colour, alpha):
    """Source-over of a straight-alpha colour onto a straight-alpha pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def draw():
    c = SIZE / 2
    layers = [
        # A soft shadow: half-transparent black, fading with distance.
        (lambda x, y: max(0.0, 0.45 * (1 - max(0.0, math.hypot(x - c - 8, y - c - 10) - 96) / 22)),
         (0, 0, 0), True),
        (disc(c, c, 110), (18, 62, 140), False),    # navy badge
        (disc(c, c, 96), (250, 250, 250), False),   # white ring
        (disc(c, c, 88), (214, 40, 40), False),     # red face
        (star(c, c + 4, 70, 28), (255, 204, 0), False),  # gold star
    ]
    rows = []
    for y in range(SIZE):
        row = bytearray([0])  # filter type None
        for x in range(SIZE):
            pixel = (0.0, 0.0, 0.0, 0.0)
            for shape, colour, is_alpha in layers:
                alpha = shape(x + 0.5, y + 0.5) if is_alpha else coverage(shape, x, y)
                if alpha > 0:
                    pixel = over(pixel, colour, alpha)
            row += bytes(round(v) for v in pixel[:3]) + bytes([round(pixel[3] * 255)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(png(SIZE, SIZE, draw()))
