// DST files: a 512-byte header of text lines, then 3-byte records in balanced ternary, each
// axis on its own (the record layout the DST reader takes apart). Positions start at the design
// origin; the first record goes to the first block's start.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "design/design_encoders.h"

namespace svx {
namespace {

constexpr size_t kHeaderSize = 512;
constexpr int32_t kReach = 121;  // 81 + 27 + 9 + 3 + 1
constexpr uint8_t kStitch = 0x03, kJump = 0x83, kChange = 0xC3, kEnd = 0xF3;
constexpr size_t kLabelWidth = 16;

// Bits of one axis: for each weight, its byte and the bits of + and -.
struct TernaryBit {
  int32_t weight;
  uint8_t byte, plusX, minusX, plusY, minusY;
};
constexpr TernaryBit kBits[] = {
    {81, 2, 0x04, 0x08, 0x10, 0x20}, {27, 1, 0x04, 0x08, 0x10, 0x20}, {9, 0, 0x04, 0x08, 0x10, 0x20},
    {3, 1, 0x01, 0x02, 0x40, 0x80},  {1, 0, 0x01, 0x02, 0x40, 0x80},
};

// Takes a weight when v lies within half of it (plus one) of it, either way.
int takeDigit(int32_t* v, int32_t weight) {
  const int32_t half = weight / 2 + 1;
  if (std::abs(*v - weight) < half) return *v -= weight, 1;
  if (std::abs(*v + weight) < half) return *v += weight, -1;
  return 0;
}

}  // namespace

void DstRecords::put(int32_t dx, int32_t dy, uint8_t kind) {
  uint8_t r[3] = {0, 0, kind};
  int32_t vx = dx, vy = dy;
  for (const TernaryBit& b : kBits) {
    const int sx = takeDigit(&vx, b.weight), sy = takeDigit(&vy, b.weight);
    if (sx) r[b.byte] |= sx > 0 ? b.plusX : b.minusX;
    if (sy) r[b.byte] |= sy > 0 ? b.plusY : b.minusY;
  }
  bytes.insert(bytes.end(), r, r + 3);
  ++records;
  x += dx, y += dy;
  minX = std::min(minX, x), maxX = std::max(maxX, x);
  minY = std::min(minY, y), maxY = std::max(maxY, y);
}

void DstRecords::jump(int32_t dx, int32_t dy) {
  SplitMove(dx, dy, kReach, [&](int32_t px, int32_t py) { put(px, py, kJump); });
}

// A stitch beyond the reach of a record goes as two halves.
void DstRecords::stitch(int32_t dx, int32_t dy) {
  if (std::abs(dx) > kReach || std::abs(dy) > kReach) {
    put(dx / 2, dy / 2, kStitch);
    dx -= dx / 2, dy -= dy / 2;
  }
  put(dx, dy, kStitch);
}

int EncodeDstRecords(ByteView huc, DstRecords* r, EncoderDesign* d) {
  if (int res = ReadHucForEncoding(huc, d); res < 0) return res;
  r->jump(d->startX, d->startY);
  for (size_t b = 0; b < d->blocks.size(); ++b) {
    if (b > 0) r->put(0, 0, kChange);
    for (const Motion& m : d->blocks[b].motions) {
      if (m.kind == MotionKind::Jump) r->jump(m.dx, m.dy);
      else r->stitch(m.dx, m.dy);
    }
  }
  r->put(0, 0, kEnd);
  return 0;
}

int EncodeDst(ByteView huc, const char* path, std::vector<uint8_t>* out) {
  DstRecords r;
  EncoderDesign d;
  if (int res = EncodeDstRecords(huc, &r, &d); res < 0) return res;
  char text[kHeaderSize + 1] = {};
  const std::string label = EncoderLabel(path, d, kLabelWidth);
  const int n = std::snprintf(text, sizeof text,
                              "LA:%s\rST:  %u\rCO:  %zu\r+X:  %lld\r-X:  %lld\r+Y:  %lld\r-Y:  %lld\r"
                              "AX:+    0\rAY:+    0\rMX:+    0\rMY:+    0\rPD:******\r\x1a",
                              label.c_str(), r.records, d.blocks.size() - 1, (long long)r.maxX, (long long)-r.minX,
                              (long long)-r.minY, (long long)r.maxY);
  std::vector<uint8_t>& f = *out;
  f.assign(kHeaderSize, ' ');
  std::copy(text, text + std::min<size_t>(size_t(n), kHeaderSize), f.begin());
  f.insert(f.end(), r.bytes.begin(), r.bytes.end());
  return int(r.records);
}

}  // namespace svx
