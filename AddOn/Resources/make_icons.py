#!/usr/bin/env python3
"""Draws the add-on's icons as 8-bit RGBA PNG files in Icons/.

The PNG files are kept in the repository; the build reads them and never runs this script.
Run it again only to change a picture:  python3 make_icons.py
"""
import argparse
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Icons")

TEAL = (0, 137, 123)
GREY = (74, 74, 74)
BLUE = (30, 99, 200)
WHITE = (255, 255, 255)
EDGE = (200, 205, 212)


def write_png(path, size, pixels):
    """pixels: rows of (r, g, b, a) tuples, top row first."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as file:
        file.write(png)


def render(size, paint, samples):
    """paint(x, y) -> (r, g, b, a) with a in 0..1, for x, y in 0..1; averaged over samples^2 points."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    r, g, b, a = paint(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def over(top, bottom):
    """Colour `top` (alpha 0 or 1) over `bottom`."""
    return top if top[3] > 0 else bottom


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def rounded_box_distance(x, y, cx, cy, half, radius):
    qx = abs(x - cx) - half + radius
    qy = abs(y - cy) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


# Menu icon 10001: a teal triangle outline with a post from the apex to the middle of the base.
def menu_mark(x, y):
    apex, left, right = (0.5, 0.12), (0.1, 0.86), (0.9, 0.86)
    base_middle = (0.5, 0.86)
    stroke = 0.06
    d = min(segment_distance(x, y, *apex, *left), segment_distance(x, y, *left, *right),
            segment_distance(x, y, *right, *apex), segment_distance(x, y, *apex, *base_middle))
    return TEAL + (1.0,) if d <= stroke else (0, 0, 0, 0.0)


# Information icon 32700: a dark grey letter i in a thin circle.
def information_sign(x, y):
    d = math.hypot(x - 0.5, y - 0.5)
    ring = abs(d - 0.44) <= 1.0 / 36
    dot = math.hypot(x - 0.5, y - 0.29) <= 0.07
    stem = segment_distance(x, y, 0.5, 0.45, 0.5, 0.74) <= 0.06
    return GREY + (1.0,) if ring or dot or stem else (0, 0, 0, 0.0)


# Module icon 1: a blue puzzle piece on a white rounded square, a blue round badge at the top left.
def module_icon(x, y):
    colour = (0, 0, 0, 0.0)
    box = rounded_box_distance(x, y, 0.5, 0.5, 0.46, 0.12)
    if box <= 0:
        colour = (EDGE if box > -0.018 else WHITE) + (1.0,)
    # The piece: a square body with knobs up and right, sockets left and down.
    body = 0.33 <= x <= 0.71 and 0.37 <= y <= 0.75
    knob = math.hypot(x - 0.52, y - 0.33) <= 0.085 or math.hypot(x - 0.75, y - 0.56) <= 0.085
    socket = math.hypot(x - 0.33, y - 0.56) <= 0.075 or math.hypot(x - 0.52, y - 0.75) <= 0.075
    if (body or knob) and not socket:
        colour = BLUE + (1.0,)
    badge = math.hypot(x - 0.2, y - 0.2)
    if badge <= 0.165:
        colour = (BLUE if badge <= 0.135 else WHITE) + (1.0,)
    return colour


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    for name, paint in (("MenuIcon", menu_mark), ("InformationIcon", information_sign)):
        for size in (18, 36):
            write_png(os.path.join(OUT, "%s_%d.png" % (name, size)), size, render(size, paint, 8))
    for size in (256, 128, 96, 64, 48, 32, 16):
        samples = 2 if size >= 256 else 4 if size >= 64 else 8
        write_png(os.path.join(OUT, "ModuleIcon_%d.png" % size), size, render(size, module_icon, samples))


if __name__ == "__main__":
    main()
