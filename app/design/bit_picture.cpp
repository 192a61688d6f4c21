// One-bit design pictures drawn by stitch density.
#include "design/bit_picture.h"

#include <algorithm>

namespace svx {
namespace {

// A size in tenths over a size in pixels, rounded up; 64 bits so no extent overflows it.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

// Bits run most significant first: x = 10 is byte 1 of its row, shifted right by 7 - 2 = 5.
// Outside pixels read as false.
bool BitPicture::get(uint32_t x, uint32_t y) const {
  if (x >= width || y >= height) return false;
  return (bits[size_t(y) * rowBytes() + x / 8] >> (7 - x % 8)) & 1;
}

void BitPicture::set(uint32_t x, uint32_t y, bool on) {
  if (x >= width || y >= height) return;
  uint8_t& b = bits[size_t(y) * rowBytes() + x / 8];
  const uint8_t mask = uint8_t(0x80 >> (x % 8));
  b = on ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

// Every bit starts clear; rows round up to whole bytes, so a width of 10 takes 2 bytes a row.
BitPicture MakeBitPicture(uint32_t width, uint32_t height) {
  BitPicture p;
  p.width = width;
  p.height = height;
  p.bits.assign(size_t(p.rowBytes()) * height, 0);
  return p;
}

void DrawBitPicture(const std::vector<BitPoint>& points, const PictureExtents& e, uint32_t records,
                    const BitPictureLayout& layout, BitPicture* picture) {
  const uint32_t w = picture->width, h = picture->height;
  // An empty picture has no pixel for the hits, so nothing is drawn.
  if (w == 0 || h == 0) return;
  // A margin as large as the picture leaves one pixel to draw in rather than none.
  const int64_t drawW = std::max<int64_t>(int64_t(w) - layout.margin, 1), drawH = std::max<int64_t>(int64_t(h) - layout.margin, 1);
  // Inverted extents clamp to zero size, which the max with 1 below turns into scale 1.
  const int64_t designW = std::max<int64_t>(int64_t(e.maxx) - e.minx, 0), designH = std::max<int64_t>(int64_t(e.maxy) - e.miny, 0);
  // Example: a 1000 x 600 design in a 200 x 200 picture, margin 2, has 198 x 198 drawable;
  // ceil(1000/198) = 6 and ceil(600/198) = 4, so s = 6.
  const int64_t s = std::max<int64_t>({ceilDiv(designW, drawW), ceilDiv(designH, drawH), 1});
  // Continuing: 1000/6 rounds up to 167, so cx = (198 - 167) / 2 = 15; 600/6 = 100, so cy = 49.
  const int64_t cx = (drawW - ceilDiv(designW, s)) / 2, cy = (drawH - ceilDiv(designH, s)) / 2;
  std::vector<uint32_t> hits(size_t(w) * h, 0);
  for (const BitPoint& p : points) {
    const int64_t x = layout.offset + (int64_t(p.x) - e.minx) / s + cx, y = layout.offset + (int64_t(p.y) - e.miny) / s + cy;
    const bool inside = x >= 0 && y >= 0 && x < int64_t(w) && y < int64_t(h);
    // Points landing outside the picture add to pixel (0, 0) rather than being dropped.
    ++hits[inside ? size_t(y) * w + size_t(x) : 0];
  }
  // A divisor of 0 counts as 1. With records 10,000 and divisor 4,000 the threshold is 2, so a
  // pixel needs 3 hits.
  const uint32_t threshold = records / std::max<uint32_t>(layout.divisor, 1);
  // Bits are only ever set, never cleared, so a frame already in the picture stays.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (hits[size_t(y) * w + x] > threshold) picture->set(x, y, true);
}

BitPicture TurnBitPicture(const BitPicture& picture, QuarterTurn turn) {
  // Width and height swap; TurnQuarter reads each source pixel and writes it to its turned place.
  BitPicture out = MakeBitPicture(picture.height, picture.width);
  TurnQuarter(picture.width, picture.height, turn, [&](uint32_t x, uint32_t y) { return picture.get(x, y); },
              [&](uint32_t x, uint32_t y, bool on) { out.set(x, y, on); });
  return out;
}

}  // namespace svx
