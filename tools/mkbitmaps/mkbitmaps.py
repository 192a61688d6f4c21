#!/usr/bin/env python3
"""Draws data/bitmaps.bin: the ten menu images that a Brother card carries at 24576.

Format (our own stand-in, 6720 bytes): ten images of 672 bytes, one after the other. Each
image is a 1-bit picture of 96 x 56 pixels, 12 bytes a row, 56 rows from the top; within a
byte the leftmost pixel is bit 0 (as in the design thumbnails); a set bit is a dark pixel.
Every picture is a rounded frame with a plain geometric figure of its own, so that the menu
pages can be told apart. A person's own file of the same name in the home replaces it.

Usage: mkbitmaps.py [OUTPUT]   (default: data/bitmaps.bin beside this tools folder)
"""
import math
import os
import sys

WIDTH, HEIGHT, ROW = 96, 56, 12
COUNT = 10


def blank():
    return [[0] * WIDTH for _ in range(HEIGHT)]


def frame(px):
    for x in range(3, WIDTH - 3):
        px[1][x] = px[HEIGHT - 2][x] = 1
    for y in range(3, HEIGHT - 3):
        px[y][1] = px[y][WIDTH - 2] = 1
    for (x, y) in ((2, 2), (WIDTH - 3, 2), (2, HEIGHT - 3), (WIDTH - 3, HEIGHT - 3)):
        px[y][x] = 1


def figure(px, k):
    cx, cy, r = WIDTH // 2, HEIGHT // 2, 18
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dx, dy = x - cx, y - cy
            inside = {
                0: abs(math.hypot(dx, dy) - r) < 1.0,                   # circle
                1: max(abs(dx), abs(dy)) == r,                           # square
                2: dy <= r // 2 and abs(dx) * 2 == (dy + r),             # triangle sides
                3: abs(dx) + abs(dy) == r,                               # diamond
                4: (abs(dx) < 2 or abs(dy) < 2) and max(abs(dx), abs(dy)) <= r,  # cross
                5: (abs(dy) == dx + r and dx <= -r // 2) or (dy == 0 and abs(dx) <= r),  # arrow left
                6: (abs(dy) == r - dx and dx >= r // 2) or (dy == 0 and abs(dx) <= r),   # arrow right
                7: abs(dx) <= r and abs(dy) <= r and dy % 6 == 0,        # stripes
                8: abs(dx) <= r and abs(dy) <= r and dx % 6 == 0,        # bars
                9: abs(dx) <= r and abs(dy) <= r and (dx // 6 + dy // 6) % 2 == 0,  # checker
            }[k]
            if inside:
                px[y][x] = 1
    if k == 2:
        for x in range(cx - r, cx + r + 1):
            px[cy + r // 2][x] = 1


def pack(px):
    out = bytearray()
    for row in px:
        for b in range(ROW):
            v = 0
            for bit in range(8):
                if row[b * 8 + bit]:
                    v |= 1 << bit
            out.append(v)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "bitmaps.bin")
    data = bytearray()
    for k in range(COUNT):
        px = blank()
        frame(px)
        figure(px, k)
        data += pack(px)
    assert len(data) == COUNT * WIDTH * HEIGHT // 8 == 6720
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
