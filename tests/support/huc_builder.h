// Builders for the HUC family tests: expected HUC images laid out byte by byte, and input files
// of the formats read into HUC (HUS and VIP with their compressed arrays, SHV, and the plain
// record formats), so converters are checked against bytes written here.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "design/compress.h"
#include "plat/bytes.h"

namespace svxtest {

using HucBytes = std::vector<uint8_t>;

// HUC stitch units.
inline void Unit(HucBytes& d, int x, int y) {
  d.push_back(uint8_t(int8_t(x)));
  d.push_back(uint8_t(int8_t(y)));
}
inline void LongMove(HucBytes& d, int x, int y) {
  d.insert(d.end(), {0x80, 0x01});
  svx::AppendBe16(d, x);
  svx::AppendBe16(d, y);
  d.insert(d.end(), {0x80, 0x02});
}

// The same as values, for expected stitch data written as one expression.
inline HucBytes Units(std::initializer_list<std::pair<int, int>> xy) {
  HucBytes r;
  for (auto [x, y] : xy) Unit(r, x, y);
  return r;
}
inline HucBytes LongMoveBytes(int x, int y) {
  HucBytes r;
  LongMove(r, x, y);
  return r;
}
inline HucBytes Cat(std::initializer_list<HucBytes> parts) {
  HucBytes r;
  for (const HucBytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

struct HucBlockLayout {
  uint8_t colour = 0;
  int x = 0, y = 0;  // start
  HucBytes data;
};

struct HucLayout {
  std::string label;  // padded to 16 here
  int maxX = 0, maxY = 0, minX = 0, minY = 0;
  uint8_t hoop = 0x40;
  std::vector<HucBlockLayout> blocks;
};

inline HucBytes BuildHuc(const HucLayout& s) {
  HucBytes b;
  b.push_back(uint8_t(s.blocks.size()));
  b.push_back(0xC4);
  b.push_back(s.hoop);
  std::string label = s.label;
  label.resize(16, ' ');
  b.insert(b.end(), label.begin(), label.end());
  svx::AppendBe16(b, s.maxX);
  svx::AppendBe16(b, s.maxY);
  svx::AppendBe16(b, s.minX);
  svx::AppendBe16(b, s.minY);
  size_t units = 0;
  for (const HucBlockLayout& k : s.blocks) units += k.data.size() / 2;
  svx::AppendBe16(b, int32_t(units));
  for (const HucBlockLayout& k : s.blocks) {
    svx::AppendBe16(b, int32_t(k.data.size() / 2));
    b.push_back(k.colour);
    svx::AppendBe16(b, k.x);
    svx::AppendBe16(b, k.y);
  }
  for (const HucBlockLayout& k : s.blocks) b.insert(b.end(), k.data.begin(), k.data.end());
  return b;
}

// One stitch of a HUS or VIP file: attribute and the x and y bytes as stored (y upwards).
struct HusStitch {
  uint8_t attr;
  int x, y;
};

inline HucBytes Packed(const HucBytes& plain) {
  unsigned char* out = nullptr;
  size_t n = 0;
  Compress(plain.data(), plain.size(), &out, &n);
  HucBytes r(out, out + n);
  std::free(out);
  return r;
}

// A HUS file (colourTable holds the i16 colour numbers) or, with vip set, a VIP file
// (colourTable holds the colour table bytes as they are stored, already scrambled).
inline HucBytes BuildHusFile(const std::vector<HusStitch>& stitches, const HucBytes& colourTable, uint32_t colours,
                             bool vip) {
  HucBytes b = {0x5B, 0xAF, 0xC8, 0x00};
  if (vip) b = {0x5D, 0xFC, 0x90, 0x01};
  svx::AppendLe32(b, uint32_t(stitches.size()));
  svx::AppendLe32(b, colours);
  for (int k = 0; k < 4; ++k) svx::AppendLe16(b, 0);  // extents: not read
  svx::AppendLe32(b, 0), svx::AppendLe32(b, 0), svx::AppendLe32(b, 0);
  b.resize(vip ? 46 : 42, 0);
  b.insert(b.end(), colourTable.begin(), colourTable.end());
  HucBytes attr, xs, ys;
  for (const HusStitch& s : stitches) {
    attr.push_back(s.attr);
    xs.push_back(uint8_t(int8_t(s.x)));
    ys.push_back(uint8_t(int8_t(s.y)));
  }
  const HucBytes* arrays[3] = {&attr, &xs, &ys};
  for (int k = 0; k < 3; ++k) {
    svx::StoreLe32(b.data() + 20 + 4 * size_t(k), uint32_t(b.size()));
    HucBytes p = Packed(*arrays[k]);
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

// A small EMD file: the 48-byte header, two stitches and a colour change.
inline HucBytes EmdFile() {
  HucBytes f(48, 0);
  std::memcpy(f.data(), "JEMD", 4);
  f.insert(f.end(), {0x80, 0x7D, 0x0A, 0x05, 0x80, 0x80, 0x14, 0x00, 0x80, 0x80, 0x00, 0x00, 0x80, 0x2A,
                     0x01, 0x01, 0x80, 0xFD});
  return f;
}

}  // namespace svxtest
