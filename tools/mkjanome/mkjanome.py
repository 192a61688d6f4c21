#!/usr/bin/env python3
"""Draws the data files of the Janome card images: data/janome.bin, data/8000ctrl.bin and
data/8000bmp.bin. Each is our own stand-in of the right size and structure, with plain
pictures in our own design; a person's own file of the same name in the home replaces it.

janome.bin (75,318 bytes): the start of a Janome 9000 card image. Zero everywhere except the
48 index picture frames at 25226 + 194 i: 4 bytes a row, 40 rows (160 bytes), a rounded
border two pixels in from the edge with the design's number in small digits in the top left
corner, leaving a drawable area of 29 x 37 pixels. Bytes 12288 to 19775 (the colour tables)
stay zero, as the card decoder expects of unused tables.

8000ctrl.bin (4,640 bytes): the two template blocks of a Janome 8000 card image. Bytes 0 to
255 are the Janome marker block that card reading looks for; byte 256 is 0 (so a card is not
taken for one design per segment); bytes 2816 to 2831 are "JANOME CARD EXP "; the rest is
zero (the compiler patches its words and tables into it).

8000bmp.bin (4,096 bytes): the screen pictures of a Janome 8000 card. Every picture is
"bytes a row, rows, pixels" (most significant bit first). The size digits 0 to 9 sit at
576 + 12 d (1 byte a row, 10 rows); every other offset the screen lists refer to holds a
small plain picture of 1 byte a row and 2 rows.

Usage: mkjanome.py [FOLDER]   (default: data/ beside this tools folder)
"""
import os
import sys

# 3 x 5 digits, one string per row, '#' a set pixel.
DIGITS = [
    ["###", "#.#", "#.#", "#.#", "###"],
    [".#.", "##.", ".#.", ".#.", "###"],
    ["###", "..#", "###", "#..", "###"],
    ["###", "..#", ".##", "..#", "###"],
    ["#.#", "#.#", "###", "..#", "..#"],
    ["###", "#..", "###", "..#", "###"],
    ["###", "#..", "###", "#.#", "###"],
    ["###", "..#", ".#.", ".#.", ".#."],
    ["###", "#.#", "###", "#.#", "###"],
    ["###", "#.#", "###", "..#", "###"],
]

MARKER_SET = {136: 0x01, 143: 0x80, 144: 0x02, 151: 0x40, 152: 0x04, 159: 0x20, 160: 0x04,
              167: 0x20, 168: 0x02, 175: 0x40, 176: 0x01, 183: 0x80}


def marker_block():
    b = bytearray(256)
    for k, v in MARKER_SET.items():
        b[k] = v
    for k in list(range(137, 143)) + list(range(177, 183)):
        b[k] = 0xFF
    for k in range(192, 212):
        b[k] = 0x20
    for k in range(224, 244):
        b[k] = 0x04
    return b


def pack(px, row_bytes):
    out = bytearray()
    for row in px:
        for b in range(row_bytes):
            v = 0
            for bit in range(8):
                x = b * 8 + bit
                if x < len(row) and row[x]:
                    v |= 0x80 >> bit
            out.append(v)
    return out


def put_digit(px, d, x0, y0, scale=1):
    for r, line in enumerate(DIGITS[d]):
        for c, ch in enumerate(line):
            if ch == "#":
                for dy in range(scale):
                    for dx in range(scale):
                        px[y0 + r * scale + dy][x0 + c * scale + dx] = 1


def index_frame(number):
    w, h = 32, 40
    px = [[0] * w for _ in range(h)]
    for x in range(2, w - 2):
        px[0][x] = px[h - 1][x] = 1
    for y in range(2, h - 2):
        px[y][0] = px[y][w - 1] = 1
    for (x, y) in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
        px[y][x] = 1
    # The design's number, small, in the corner the drawing leaves free least often.
    tens, units = divmod(number, 10)
    if tens:
        put_digit(px, tens, 2, 2)
    put_digit(px, units, 6, 2)
    return bytes([4, 40]) + pack(px, 4)


def janome_bin():
    out = bytearray(75318)
    for i in range(48):
        frame = index_frame(i + 1)
        assert len(frame) == 162
        out[25226 + 194 * i:25226 + 194 * i + len(frame)] = frame
    assert all(b == 0 for b in out[12288:19776])
    return bytes(out)


def ctrl_bin():
    out = bytearray(4640)
    out[0:256] = marker_block()
    out[256] = 0
    out[2816:2832] = b"JANOME CARD EXP "
    return bytes(out)


def digit_picture(d):
    px = [[0] * 8 for _ in range(10)]
    for r, line in enumerate(DIGITS[d]):
        for c, ch in enumerate(line):
            if ch == "#":
                for dy in range(2):
                    px[r * 2 + dy][2 + c] = 1
    return bytes([1, 10]) + pack(px, 1)


# Offsets of 8000bmp.bin that the screen lists of the compiler refer to (below 4,097), with the
# kind of plain picture each gets. Pictures are small so that none reaches the next one.
SCREEN_PICTURES = sorted({
    2439, 2359, 2519, 2599, 2759, 2839, 3079, 1445, 128, 1493, 3287, 1597, 1517, 952, 961, 1791, 0, 312,
    320, 864, 520, 1005, 72, 1117, 1101, 1053, 1919, 2103, 1149, 1213, 176, 1261, 696, 496, 965, 1967, 1607,
    384, 1647, 1999, 912, 1293, 2127, 2175, 744, 1309, 784, 1349, 2047, 1405, 816, 192, 32, 272, 120, 1413,
    224, 3463} | {3623 + 8 * q for q in range(7)})


def plain_picture(k):
    """A 1-byte-wide, 2-row picture of its own (4 bytes, so none reaches the next one)."""
    rows = [[0xFF, 0x81], [0x00, 0xFF], [0x18, 0x7E]][k % 3]
    return bytes([1, 2]) + bytes(rows)


def bmp_bin():
    out = bytearray(4096)
    for k, at in enumerate(SCREEN_PICTURES):
        pic = plain_picture(k)
        out[at:at + len(pic)] = pic
    for d in range(10):
        pic = digit_picture(d)
        assert len(pic) == 12
        out[576 + 12 * d:576 + 12 * d + 12] = pic
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data")
    for name, data in (("janome.bin", janome_bin()), ("8000ctrl.bin", ctrl_bin()), ("8000bmp.bin", bmp_bin())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
