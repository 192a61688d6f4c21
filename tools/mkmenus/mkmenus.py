#!/usr/bin/env python3
"""Draws the menu templates of the Viking menu medium in data/template: the menu selector
menu_sel.phv and the four menu files menu_01.mhv to menu_04.mhv.

Format (our own stand-in; the copy reads and patches only the places named here):
- menu_sel.phv, 1280 bytes: "SVXS" at 0; the menu title, 32 bytes, at 90; the names of the
  four menus, 12 bytes each, at 478 + 194 k; the menu record, 21 bytes, at 1252 (byte 0 the
  number of menus, byte 5 the number of the first menu). Other bytes are zero.
- menu_NN.mhv, 28800 bytes: "SVXM" at 0, the menu number at 4, its title (32 bytes) at 90;
  from 1300 to 28707 the picture, 122 bytes a row at 4 bits a pixel (high nibble first), filled
  with 0xAA; nine places of 64 x 64 pixels (32 bytes a row) start at 1380, 11140, 20900, 1340,
  11100, 20860, 1300, 11060, 20820, each with a frame of 0x0 pixels drawn around it where the
  picture has room. The copy writes each design's thumbnail into its place.

Usage: mkmenus.py [FOLDER]   (default: data/template beside this tools folder)
"""
import os
import sys

STRIDE, PICTURE_AT, PICTURE_END, SIZE = 122, 1300, 28708, 28800
SLOTS = (1380, 11140, 20900, 1340, 11100, 20860, 1300, 11060, 20820)
SIDE, ROW_BYTES = 64, 32


def text(buf, at, value, width):
    data = value.encode('ascii')[:width]
    buf[at:at + len(data)] = data


def ink(buf, offset, x):
    """Sets pixel x of the picture row that starts at offset to 0, where it lies in the picture."""
    at = offset + x // 2
    if x < 0 or x >= 2 * STRIDE or not PICTURE_AT <= at < PICTURE_END:
        return
    buf[at] &= 0x0F if x % 2 == 0 else 0xF0


def frame(buf, base):
    col = 2 * ((base - PICTURE_AT) % STRIDE)
    top = base - ((base - PICTURE_AT) % STRIDE)  # start of the place's first row
    for x in range(col - 1, col + SIDE + 1):
        ink(buf, top - STRIDE, x)
        ink(buf, top + SIDE * STRIDE, x)
    for r in range(-1, SIDE + 1):
        ink(buf, top + r * STRIDE, col - 1)
        ink(buf, top + r * STRIDE, col + SIDE)


def menu(number):
    buf = bytearray(SIZE)
    text(buf, 0, 'SVXM', 4)
    buf[4] = number
    text(buf, 90, 'Menu %d' % number, 32)
    buf[PICTURE_AT:PICTURE_END] = b'\xaa' * (PICTURE_END - PICTURE_AT)
    for base in SLOTS:
        frame(buf, base)
    return bytes(buf)


def selector():
    buf = bytearray(1280)
    text(buf, 0, 'SVXS', 4)
    text(buf, 90, 'Stevanox menus', 32)
    for k in range(4):
        text(buf, 478 + 194 * k, 'Menu %d' % (k + 1), 12)
    buf[1252] = 4
    buf[1257] = 1
    return bytes(buf)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'data', 'template')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'menu_sel.phv'), 'wb') as f:
        f.write(selector())
    for n in range(1, 5):
        with open(os.path.join(folder, 'menu_%02d.mhv' % n), 'wb') as f:
            f.write(menu(n))


if __name__ == '__main__':
    main()
