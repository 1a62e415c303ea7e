#!/usr/bin/env python3
"""Draws the Quillmar application icon and writes every size the bundle needs.

The glyph is a "Q" whose tail is a quill nib, white on a rounded indigo square. Shapes are
signed-distance functions sampled 4x4 per pixel, so every size is drawn from the same source.
Run from anywhere: python3 icons/source/draw_icon.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SS = 4  # samples per pixel along each axis


def rounded_square(x, y, half, radius):
    qx, qy = abs(x) - half + radius, abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def ring(x, y, cx, cy, radius, width):
    return abs(math.hypot(x - cx, y - cy) - radius) - width / 2


def nib(x, y):
    # A slim leaf along the diagonal from the ring's lower right, pointed at both ends.
    ax, ay, bx, by = 0.08, 0.08, 0.42, 0.42
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    t = ((x - ax) * dx + (y - ay) * dy) / (length * length)
    t_clamped = min(max(t, 0.0), 1.0)
    px, py = ax + dx * t_clamped, ay + dy * t_clamped
    half_width = 0.085 * math.sin(math.pi * t_clamped) ** 0.8
    return math.hypot(x - px, y - py) - half_width


def slit(x, y):
    # The nib's split: a thin line along its axis, cut out of the white.
    ax, ay, bx, by = 0.24, 0.24, 0.40, 0.40
    dx, dy = bx - ax, by - ay
    t = min(max(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0), 1.0)
    return math.hypot(x - (ax + dx * t), y - (ay + dy * t)) - 0.012


def sample(x, y):
    """Colour (r, g, b, a) in 0..1 at a point of the unit square centred on 0."""
    if rounded_square(x, y, 0.47, 0.12) > 0:
        return (0, 0, 0, 0)
    # Background: indigo, lighter at the top left.
    k = (x + y + 1) / 2
    bg = (0.27 - 0.10 * k, 0.24 - 0.10 * k, 0.70 - 0.18 * k)
    white = ring(x, y, -0.04, -0.04, 0.25, 0.11) <= 0 or nib(x, y) <= 0
    if white and slit(x, y) > 0:
        return (0.97, 0.96, 1.0, 1)
    return (*bg, 1)


def render(size):
    pixels = bytearray()
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = (px + (sx + 0.5) / SS) / size - 0.5
                    y = (py + (sy + 0.5) / SS) / size - 0.5
                    r, g, b, a = sample(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a == 0:
                pixels += bytes(4)
            else:
                pixels += bytes(
                    [round(acc[0] / acc[3] * 255), round(acc[1] / acc[3] * 255),
                     round(acc[2] / acc[3] * 255), round(a * 255)])
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    sizes = {16: None, 32: None, 48: None, 128: None, 256: None, 512: None}
    for s in sizes:
        sizes[s] = render(s)
    pngs = {s: png(s, rgba) for s, rgba in sizes.items()}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.png": pngs[512],
        "icon.ico": ico([(16, pngs[16]), (32, pngs[32]), (48, pngs[48]), (256, pngs[256])]),
        "icon.icns": icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic07", pngs[128]),
                           (b"ic08", pngs[256]), (b"ic09", pngs[512])]),
        # The default window icon, raw RGBA rows, compiled into the application.
        "32x32.rgba": sizes[32],
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
