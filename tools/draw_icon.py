#!/usr/bin/env python3
"""Draws the Windows program's icon: a small framed landscape (sky, sun,
hills) on a rounded tile, at 16, 24, 32, 48 and 256 pixels, into one .ico.

    tools/draw_icon.py packaging/windows/pic2bmp.ico

The small sizes are 32-bit device-independent bitmaps with their mask, which
every Windows reads; the 256-pixel one is a PNG, as Windows Vista and later
take it. Deterministic: the same file every time. Uses only the standard
library.
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SUPERSAMPLE = 4


def rounded_square(x0, y0, x1, y1, r):
    def inside(px, py):
        qx = min(max(px, x0 + r), x1 - r)
        qy = min(max(py, y0 + r), y1 - r)
        return (px - qx) ** 2 + (py - qy) ** 2 <= r * r and x0 <= px <= x1 and y0 <= py <= y1
    return inside


def disc(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def hill(cx, top, half_width, bottom):
    """A parabola's cap: from `top` at cx down to `bottom` half_width away."""
    def inside(px, py):
        t = (px - cx) / half_width
        return py <= bottom and py >= top + (bottom - top) * t * t
    return inside


def clip(shape, window):
    return lambda px, py: window(px, py) and shape(px, py)


def draw(size):
    """Rows of straight-alpha RGBA bytes, top row first, in a unit square of
    `size` pixels (the drawing is made on a 1.0 x 1.0 canvas)."""
    tile = rounded_square(0.03, 0.03, 0.97, 0.97, 0.16)
    picture = rounded_square(0.14, 0.14, 0.86, 0.86, 0.05)
    layers = [
        (tile, (40, 72, 130)),                                   # the dark blue tile, the frame
        (picture, (150, 205, 245)),                              # sky
        (clip(disc(0.64, 0.36, 0.10), picture), (255, 205, 40)),  # sun
        (clip(hill(0.34, 0.50, 0.42, 0.90), picture), (70, 150, 70)),
        (clip(hill(0.76, 0.60, 0.36, 0.90), picture), (40, 115, 55)),
    ]
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            colour = [0.0, 0.0, 0.0]
            alpha = 0.0
            for shape, rgb in layers:
                hits = 0
                for j in range(SUPERSAMPLE):
                    for i in range(SUPERSAMPLE):
                        px = (x + (i + 0.5) / SUPERSAMPLE) / size
                        py = (y + (j + 0.5) / SUPERSAMPLE) / size
                        hits += shape(px, py)
                cover = hits / SUPERSAMPLE ** 2
                if cover == 0:
                    continue
                out = cover + alpha * (1 - cover)
                colour = [(c * cover + d * alpha * (1 - cover)) / out for c, d in zip(rgb, colour)]
                alpha = out
            row += bytes(round(v) for v in colour) + bytes([round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(size, rows):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom up,
    then the AND mask, one bit a pixel, rows padded to four bytes."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = (size + 31) // 32 * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = [(size, png(size, draw(size)) if size >= 256 else dib(size, draw(size))) for size in SIZES]
    with open(sys.argv[1], "wb") as out:
        out.write(ico(images))
