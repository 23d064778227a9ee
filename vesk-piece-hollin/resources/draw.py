#!/usr/bin/env python3
"""Draws the publisher's mark and the icons of the built-in feed's apps as small PNG files.

Run from anywhere: python3 vesk-piece-hollin/resources/draw.py
Needs only the standard library: shapes are signed distances, sampled 4 x 4 per pixel.
"""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vesk-piece-hollin")
SAMPLES = 4


def write_png(path, size, pixels):
    rows = b"".join(b"\x00" + bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def rounded_square(x, y, half, radius):
    qx, qy = abs(x) - half + radius, abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def segment(x, y, ax, ay, bx, by, width):
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t) - width / 2


def render(size, layers):
    """layers: (distance function over the unit square centred at 0, (r, g, b)) in paint order."""
    pixels = [0] * (size * size * 4)
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size - 0.5
                    y = (py + (sy + 0.5) / SAMPLES) / size - 0.5
                    colour = None
                    for shape, rgb in layers:
                        if shape(x, y) <= 0:
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SAMPLES * SAMPLES
            at = (py * size + px) * 4
            if acc[3]:
                pixels[at:at + 4] = [round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                                     round(acc[2] / acc[3]), round(255 * acc[3] / n)]
    return pixels


def tile(x, y):
    return rounded_square(x, y, 0.46, 0.11)


def mark():
    # Two overlapping hills under a low sun, on deep green.
    return [
        (tile, (34, 92, 70)),
        (lambda x, y: circle(x, y, 0.14, -0.12, 0.11), (246, 214, 120)),
        (lambda x, y: max(circle(x, y, -0.15, 0.42, 0.36), tile(x, y)), (120, 176, 128)),
        (lambda x, y: max(circle(x, y, 0.2, 0.5, 0.34), tile(x, y)), (196, 228, 190)),
    ]


def tarnwick():
    # A tick in a ring, on blue.
    return [
        (tile, (46, 98, 186)),
        (lambda x, y: abs(circle(x, y, 0, 0, 0.25)) - 0.045, (240, 244, 252)),
        (lambda x, y: min(segment(x, y, -0.12, 0.0, -0.03, 0.09, 0.08),
                          segment(x, y, -0.03, 0.09, 0.13, -0.09, 0.08)), (240, 244, 252)),
    ]


def brackenfold():
    # Three folded pages, on amber.
    layers = [(tile, (196, 128, 40))]
    for i, shade in enumerate(((250, 236, 208), (246, 224, 184), (255, 248, 232))):
        off = (i - 1) * 0.07
        layers.append((lambda x, y, off=off: rounded_square(x - off, y + off, 0.19, 0.03), shade))
    layers.append((lambda x, y: segment(x, y, -0.02, 0.02, 0.18, 0.02, 0.035), (196, 128, 40)))
    layers.append((lambda x, y: segment(x, y, -0.02, 0.1, 0.12, 0.1, 0.035), (196, 128, 40)))
    return layers


def saltmere():
    # Three waves, on teal.
    layers = [(tile, (28, 128, 136))]
    for row in (-0.14, 0.0, 0.14):
        def wave(x, y, row=row):
            return abs(y - row - 0.05 * math.sin(x * 2 * math.pi * 2.2)) - 0.028 if abs(x) < 0.3 else 1.0
        layers.append((wave, (222, 244, 242)))
    return layers


def main():
    write_png(os.path.join(HERE, "mark.png"), 128, render(128, mark()))
    for name, layers in (("tarnwick", tarnwick()), ("brackenfold", brackenfold()),
                         ("saltmere", saltmere())):
        write_png(os.path.join(HERE, "icons", name + ".png"), 64, render(64, layers))


if __name__ == "__main__":
    main()
