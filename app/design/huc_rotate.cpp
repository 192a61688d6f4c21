// HUC quarter turns.
#include "design/huc_rotate.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "design/conversion.h"
#include "design/huc_image.h"

namespace svx {
namespace {

constexpr int32_t kUnitReach = 127;

bool fits16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

struct Turned {
  std::vector<uint8_t> data;
  bool tooLarge = false;
};

void putUnit(Turned& t, int32_t x, int32_t y) {
  t.data.push_back(uint8_t(int8_t(x)));
  t.data.push_back(uint8_t(int8_t(y)));
}

// A plain step turned: (x, y) -> (-y, x). Only x = 128 (from y = -128) leaves the unit's
// reach; it goes as two halves.
void turnUnit(Turned& t, int32_t x, int32_t y) {
  const int32_t nx = -y, ny = x;
  if (nx <= kUnitReach) return putUnit(t, nx, ny);
  putUnit(t, nx / 2, ny / 2);
  putUnit(t, nx - nx / 2, ny - ny / 2);
}

void putLongMove(Turned& t, int32_t x, int32_t y) {
  t.data.insert(t.data.end(), {kHucEscape, kHucLongMove});
  AppendBe16(t.data, uint32_t(x));
  AppendBe16(t.data, uint32_t(y));
  t.data.insert(t.data.end(), {kHucEscape, kHucLongMoveEnd});
}

// A long move turned; -32768 on y turns into 32768 on x, which goes as two moves.
void turnLongMove(Turned& t, int32_t x, int32_t y) {
  const int32_t nx = -y, ny = x;
  if (fits16(nx)) return putLongMove(t, nx, ny);
  putLongMove(t, nx / 2, ny / 2);
  putLongMove(t, nx - nx / 2, ny - ny / 2);
}

// Turns the units of one block into t; false when a long move is cut off by the block's end.
void turnBlock(const uint8_t* d, size_t at, size_t end, Turned& t) {
  while (at + 2 <= end) {
    if (d[at] != kHucEscape) {
      turnUnit(t, int8_t(d[at]), int8_t(d[at + 1]));
      at += 2;
    } else if (d[at + 1] == kHucLongMove && at + kHucLongMoveBytes <= end) {
      turnLongMove(t, int16_t(LoadBe16(d + at + 2)), int16_t(LoadBe16(d + at + 4)));
      at += kHucLongMoveBytes;
    } else {
      // Other escapes move nothing and stay as they are; so do the bytes of a cut-off move.
      t.data.insert(t.data.end(), d + at, d + at + 2);
      at += 2;
    }
  }
}

int clamp16(int32_t v) { return std::clamp<int32_t>(v, INT16_MIN, INT16_MAX); }

int turnOnce(ByteView huc, std::vector<uint8_t>* out) {
  HucHeader h;
  if (!ParseHucHeader(huc, &h)) return kConvInvalidInput;
  std::vector<uint8_t> img(huc.data, huc.data + h.dataAt);
  Turned t;
  size_t at = h.dataAt;
  for (uint32_t b = 0; b < h.blocks; ++b) {
    const size_t entry = kHucHeaderSize + kHucEntrySize * b;
    const size_t units = huc.u16be(entry + kHucEntryUnits);
    if (!huc.has(at, 2 * units)) return kConvInvalidInput;
    const size_t before = t.data.size();
    turnBlock(huc.data, at, at + 2 * units, t);
    at += 2 * units;
    const size_t turnedUnits = (t.data.size() - before) / 2;
    const int32_t sx = huc.s16be(entry + kHucEntryStartX), sy = huc.s16be(entry + kHucEntryStartY);
    if (turnedUnits > kHucMaxUnits || !fits16(-sy)) return kHucTooLarge;
    StoreBe16(img.data() + entry + kHucEntryUnits, uint32_t(turnedUnits));
    StoreBe16(img.data() + entry + kHucEntryStartX, uint32_t(-sy));
    StoreBe16(img.data() + entry + kHucEntryStartY, uint32_t(sx));
  }
  const size_t total = t.data.size() / 2;
  if (total > kHucMaxUnits) return kHucTooLarge;
  // Extents: the new x runs over the old y negated, the new y over the old x.
  StoreBe16(img.data() + kHucMaxXAt, uint32_t(clamp16(-h.minY)));
  StoreBe16(img.data() + kHucMaxYAt, uint32_t(h.maxX));
  StoreBe16(img.data() + kHucMinXAt, uint32_t(clamp16(-h.maxY)));
  StoreBe16(img.data() + kHucMinYAt, uint32_t(h.minX));
  StoreBe16(img.data() + kHucUnitsAt, uint32_t(total));
  img.insert(img.end(), t.data.begin(), t.data.end());
  *out = std::move(img);
  return 0;
}

}  // namespace

int RotateHucQuarterTurns(ByteView huc, int quarterTurns, std::vector<uint8_t>* out) {
  const int turns = ((quarterTurns % 4) + 4) % 4;
  std::vector<uint8_t> cur(huc.data, huc.data + huc.size);
  if (turns == 0) {
    HucHeader h;
    if (!ParseHucHeader(huc, &h)) return kConvInvalidInput;
  }
  for (int k = 0; k < turns; ++k) {
    std::vector<uint8_t> next;
    if (int r = turnOnce(ByteView{cur.data(), cur.size()}, &next); r < 0) return r;
    cur.swap(next);
  }
  *out = std::move(cur);
  return 0;
}

}  // namespace svx
