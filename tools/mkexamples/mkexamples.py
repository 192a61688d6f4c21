#!/usr/bin/env python3
"""Draws the example designs shipped in examples/ and writes each as DST, EXP, PEC and PES.

Usage: mkexamples.py [OUTDIR]   (default: the examples/ folder of the source tree)

The designs are drawn here from simple geometry, so the files carry no third-party artwork.
Coordinates are in tenths of a millimetre with the y axis pointing down, centred on (0, 0).
"""
import math
import os
import struct
import sys

STITCH = 25          # longest ordinary stitch, tenths of a millimetre
THUMB_ROW = 6        # bytes per thumbnail row
THUMB_ROWS = 38
THUMB_BYTES = THUMB_ROW * THUMB_ROWS
PEC_HEADER = 512
PES_MINI_HEADER = 24  # "#PES0001", PEC offset, the "0001" version fields padded to 24
PEC_LONG_LIMIT = 1792


# ---------------------------------------------------------------- drawing

def run(points, step=STITCH):
    """A running stitch through the points: every leg cut into stitches no longer than step."""
    out = [points[0]]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(1, math.ceil(math.hypot(x1 - x0, y1 - y0) / step))
        for i in range(1, n + 1):
            out.append((x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n))
    return out


def circle(cx, cy, r, start=0.0, sweep=2 * math.pi, n=None):
    n = n or max(8, int(abs(sweep) * r / STITCH) + 1)
    return [(cx + r * math.cos(start + sweep * i / n), cy + r * math.sin(start + sweep * i / n))
            for i in range(n + 1)]


class Design:
    """Colour blocks; each block is (thread index, [segments]), a segment being a stitched path
    reached by a jump from wherever the previous one ended."""

    def __init__(self, name, title):
        self.name, self.title, self.blocks = name, title, []

    def block(self, colour, *segments):
        self.blocks.append((colour, [[(round(x), round(y)) for x, y in s] for s in segments]))

    def points(self):
        """(x, y, is_jump, block) for every point in stitching order, the design's box centred on
        (0, 0). A segment opens with a jump to its first point and a stitch of length 0 there,
        so that the needle goes in where the segment starts."""
        flat = [p for _, segments in self.blocks for seg in segments for p in seg]
        cx = (min(p[0] for p in flat) + max(p[0] for p in flat)) // 2
        cy = (min(p[1] for p in flat) + max(p[1] for p in flat)) // 2
        out = []
        for b, (_, segments) in enumerate(self.blocks):
            for seg in segments:
                x, y = seg[0]
                out.append((x - cx, y - cy, True, b))
                out.extend((x - cx, y - cy, False, b) for x, y in seg)
        return out


def spiral():
    d = Design("spiral", "Spiral, three colours from the centre out")
    pts, a = [], 0.0
    pitch = 30.0  # distance between turns
    while True:
        r = 20 + pitch * a / (2 * math.pi)
        if r > 340:
            break
        pts.append((r * math.cos(a), r * math.sin(a)))
        a += STITCH / max(r, 20)
    inner = [p for p in pts if math.hypot(*p) < 120]
    middle = [p for p in pts if 120 <= math.hypot(*p) < 230]
    outer = [p for p in pts if math.hypot(*p) >= 230]
    d.block(2, inner)
    d.block(5, [inner[-1]] + middle)
    d.block(11, [middle[-1]] + outer)
    return d


def flower():
    d = Design("flower", "Flower of arcs: petals, heart, stem")
    petals = []
    base = (0, -120)
    for k in range(6):
        a = k * math.pi / 3
        tip = (260 * math.cos(a), 260 * math.sin(a) - 120)
        # A petal is two arcs between the heart and the tip, bulging either side.
        mx, my = (base[0] + tip[0]) / 2, (base[1] + tip[1]) / 2
        nx, ny = -math.sin(a), math.cos(a)
        petals.append(base)
        petals.extend(arc_through(base, (mx + nx * 45, my + ny * 45), tip))
        petals.extend(arc_through(tip, (mx - nx * 45, my - ny * 45), base))
    d.block(25, petals)
    heart = []
    for r in range(10, 80, 14):
        heart.extend(circle(0, -120, r))
    d.block(13, heart)
    stem = run([(0, -40)] + [(30 * math.sin(t / 6), -40 + t * 10) for t in range(1, 41)])
    leaf = run(circle(45, 200, 45, math.pi, 2 * math.pi))
    d.block(14, stem, leaf)
    return d


def arc_through(p0, p1, p2):
    """Points on the circular arc from p0 through p1 to p2."""
    (ax, ay), (bx, by), (cx, cy) = p0, p1, p2
    det = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
    ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / det
    uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / det
    r = math.hypot(ax - ux, ay - uy)
    a0, a1, a2 = (math.atan2(p[1] - uy, p[0] - ux) for p in (p0, p1, p2))
    sweep = (a2 - a0) % (2 * math.pi)
    if (a1 - a0) % (2 * math.pi) > sweep:  # p1 lies on the other way round
        sweep -= 2 * math.pi
    return circle(ux, uy, r, a0, sweep)[1:]


def frame():
    d = Design("frame", "Square frame with a cross-hatch fill")
    outer, inner = 300, 270
    sq = lambda h: run([(-h, -h), (h, -h), (h, h), (-h, h), (-h, -h)])
    d.block(20, sq(outer), sq(inner))
    hatch = []
    h, gap = 250, 40
    # Diagonals x + y = c, then x - y = c, walked back and forth so that no jump is needed.
    for family in (1, -1):
        pts, flip = [], False
        c = -2 * h + gap / 2
        while c < 2 * h:
            lo, hi = max(-h, c - h), min(h, c + h)
            seg = [(x, family * (c - x)) for x in (lo, hi)]
            pts.extend(reversed(seg) if flip else seg)
            flip, c = not flip, c + gap
        hatch.append(run(pts))
    d.block(4, *hatch)
    return d


def wave():
    d = Design("wave", "Three waves, one colour each")
    for row, colour in enumerate((3, 21, 10)):
        y0 = (row - 1) * 140
        pts = [(x, y0 + 60 * math.sin(x * 2 * math.pi / 400 + row)) for x in range(-400, 401, 10)]
        d.block(colour, run(pts))
    return d


# ---------------------------------------------------------------- DST

def ternary(v):
    """Balanced ternary digits of v for the weights 1, 3, 9, 27, 81 (|v| <= 121)."""
    digits = []
    for _ in range(5):
        r = ((v + 1) % 3) - 1
        digits.append(r)
        v = (v - r) // 3
    return digits


# (plus bit, minus bit) per byte and weight: x then y. y grows upwards in the file.
DST_X = [((0, 0x01), (0, 0x02)), ((1, 0x01), (1, 0x02)), ((0, 0x04), (0, 0x08)),
         ((1, 0x04), (1, 0x08)), ((2, 0x04), (2, 0x08))]
DST_Y = [((0, 0x80), (0, 0x40)), ((1, 0x80), (1, 0x40)), ((0, 0x20), (0, 0x10)),
         ((1, 0x20), (1, 0x10)), ((2, 0x20), (2, 0x10))]


def dst_record(dx, dy_up, flags=0x03):
    rec = [0, 0, flags]
    for table, v in ((DST_X, dx), (DST_Y, dy_up)):
        for (plus, minus), digit in zip(table, ternary(v)):
            if digit:
                byte, bit = plus if digit > 0 else minus
                rec[byte] |= bit
    return bytes(rec)


def split_move(dx, dy, limit):
    n = max(1, math.ceil(max(abs(dx), abs(dy)) / limit))
    out, px, py = [], 0, 0
    for i in range(1, n + 1):
        x, y = round(dx * i / n), round(dy * i / n)
        out.append((x - px, y - py))
        px, py = x, y
    return out


def write_dst(d):
    recs, pos, block = [], (0, 0), 0
    for x, y, jump, b in d.points():
        if b != block:
            recs.append(bytes([0, 0, 0xC3]))
            block = b
        for sx, sy in split_move(x - pos[0], y - pos[1], 121):
            recs.append(dst_record(sx, -sy, 0x83 if jump else 0x03))
        pos = (x, y)
    xs = [p[0] for p in d.points()] + [0]
    ys = [-p[1] for p in d.points()] + [0]
    sign = lambda v: ("+" if v >= 0 else "-") + "%5d" % abs(v)
    fields = ["LA:%-16s" % d.name[:16], "ST:%7d" % len(recs), "CO:%3d" % (len(d.blocks) - 1),
              "+X:%5d" % max(xs), "-X:%5d" % -min(xs), "+Y:%5d" % max(ys), "-Y:%5d" % -min(ys),
              "AX:" + sign(pos[0]), "AY:" + sign(-pos[1]), "MX:+    0", "MY:+    0", "PD:******"]
    header = ("\r".join(fields) + "\r").encode("ascii") + b"\x1a"
    header += b" " * (512 - len(header))
    return header + b"".join(recs) + bytes([0, 0, 0xF3])


# ---------------------------------------------------------------- EXP

def s8(v):
    return struct.pack("b", v)


def write_exp(d):
    out, pos, block = bytearray(), (0, 0), 0
    for x, y, jump, b in d.points():
        if b != block:
            out += b"\x80\x01\x00\x00"
            block = b
        for sx, sy in split_move(x - pos[0], y - pos[1], 127):
            out += (b"\x80\x04" if jump else b"") + s8(sx) + s8(-sy)
        pos = (x, y)
    return bytes(out)


# ---------------------------------------------------------------- PEC and PES

def pec_long(s, flags):
    s &= 0xFFF
    return bytes([0x80 | flags | (s >> 8), s & 0xFF])


def pec_step(s, long_form, flags):
    if not long_form and -64 <= s < 64:
        return bytes([s if s >= 0 else s + 128])
    return pec_long(s, flags)


def pec_records(d):
    """Positions relative to the top-left corner: [(x, y, block, first_after_change, jump)]."""
    pts = d.points()
    minx, miny = min(p[0] for p in pts), min(p[1] for p in pts)
    out, block = [], 0
    for i, (x, y, jump, b) in enumerate(pts):
        first = i == 0 or b != block
        block = b
        out.append((x - minx, y - miny, b, first, jump))
    width = max(p[0] for p in pts) - minx
    height = max(p[1] for p in pts) - miny
    return out, width, height


def pec_stitches(records):
    data, pos, changes = bytearray(), (0, 0), 0
    for i, (x, y, _, first, jump) in enumerate(records):
        if first and i > 0:  # no change code before the design's very first record
            changes += 1
            data += bytes([0xFE, 0xB0, 2 if changes % 2 else 1])
        dx, dy = x - pos[0], y - pos[1]
        assert abs(dx) <= PEC_LONG_LIMIT and abs(dy) <= PEC_LONG_LIMIT, "move too long for one record"
        flags = 0x10 if first else 0x20 if jump else 0
        data += pec_step(dx, first or jump, flags) + pec_step(dy, first or jump, flags)
        pos = (x, y)
    return bytes(data + b"\xff")


def thumb_frame():
    rows = [bytes(6), b"\xf0\xff\xff\xff\xff\x0f", b"\x0c\x00\x00\x00\x00\x30", b"\x04\x00\x00\x00\x00\x20"]
    rows += [b"\x02\x00\x00\x00\x00\x40"] * 30
    rows += [rows[3], rows[2], rows[1], rows[0]]
    return bytearray(b"".join(rows))


def thumbnail(records, width, height, colour):
    """The 48 x 38 picture of the design (colour -1) or of one colour block."""
    w, h = width + 1, height + 1
    s = max((w + 42) // 42, (h + 32) // 32)
    cw, ch = (w + s - 1) // s, (h + s - 1) // s
    x0, y0 = (42 - cw) // 2, (32 - ch) // 2
    grid = [[0] * 48 for _ in range(32)]
    counted = 0
    for x, y, b, _, _ in records:
        if colour in (-1, b):
            counted += 1
            c, r = x0 + x // s + 3, y0 + y // s
            if not (0 <= c < 48 and 0 <= r < 32):
                c = r = 0
            grid[r][c] += 1
    t = counted // 1344
    out = thumb_frame()
    for r in range(32):
        for c in range(48):
            if grid[r][c] > t:
                out[(r + 3) * 6 + c // 8] |= 1 << (c % 8)
    return bytes(out)


def pec_block(d):
    records, width, height = pec_records(d)
    head = bytearray(b" " * PEC_HEADER)
    head[0:3] = b"LA:"
    head[3:19] = ("%-16s" % d.name[:16]).encode("ascii")
    head[19] = 0x0D
    head[32:36] = bytes([0xFF, 0x00, THUMB_ROW, THUMB_ROWS])
    head[48] = len(d.blocks) - 1
    for i, (colour, _) in enumerate(d.blocks):
        head[49 + i] = colour
    stitches = pec_stitches(records)
    section = bytearray(b"\x00\x00") + (16 + len(stitches)).to_bytes(3, "little")
    section += b"\x31\xff\xf0" + struct.pack("<HH", width, height) + b"\xe0\x01\xb0\x01"
    thumbs = [thumbnail(records, width, height, c) for c in range(-1, len(d.blocks))]
    return bytes(head + section + stitches + b"".join(thumbs)), width, height


def write_pec(d):
    return b"#PEC0001" + pec_block(d)[0]


def write_pes(d):
    """The short "0001" PES: its header, then the PEC file image, so that the block lies at 32."""
    block, width, height = pec_block(d)
    head = bytearray(PES_MINI_HEADER)
    head[0:8] = b"#PES0001"
    head[8:12] = struct.pack("<I", PES_MINI_HEADER + 8)
    head[12:14] = struct.pack("<H", 1 if width > 1000 or height > 1000 else 0)
    return bytes(head) + b"#PEC0001" + block


WRITERS = (("dst", write_dst), ("exp", write_exp), ("pec", write_pec), ("pes", write_pes))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "examples")
    os.makedirs(outdir, exist_ok=True)
    for d in (spiral(), flower(), frame(), wave()):
        for ext, writer in WRITERS:
            path = os.path.join(outdir, "%s.%s" % (d.name, ext))
            with open(path, "wb") as f:
                f.write(writer(d))
        records, width, height = pec_records(d)
        print("%-7s %5d points, %d colour blocks, %d x %d tenths of a mm: %s" %
              (d.name, len(records), len(d.blocks), width, height, d.title))


if __name__ == "__main__":
    main()
