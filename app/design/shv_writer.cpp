// SHV files, laid out as SHV2HUC reads them: 86 bytes of text (the first 16 name the kind of
// file), the design name (u8 length, then its characters), a picture (u8 width and height in
// millimetres, their halves twice, then a nibble per millimetre, rows from the top), then the
// HUC section: u8 blocks, C4 28 00 30 00 00, the extents (largest x, largest y, smallest x,
// smallest y; big-endian 16-bit), u32 units, one 14-byte entry per block (u32 units, u8 colour,
// five zero bytes, i16 start x, i16 start y), and the HUC stitch data as they are.
#include <algorithm>
#include <cstring>

#include "design/design_encoders.h"
#include "design/huc_image.h"

namespace svx {
namespace {

constexpr char kText[] = "Embroidery file written by Stevanox";
constexpr size_t kTextSize = 86;
constexpr size_t kNameWidth = 16;
const uint8_t kSectionMark[] = {kHucMagic, 0x28, 0x00, 0x30, 0x00, 0x00};
constexpr int32_t kPixel = 10;       // tenths of a millimetre
constexpr int32_t kLargestSide = 254;  // a byte, and an even number of nibbles
constexpr size_t kEntryColour = 4, kEntryStart = 10, kEntrySize = 14;

struct Picture {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> cells;  // (w + 1) / 2 bytes a row
  int32_t rowBytes() const { return (w + 1) / 2; }
  void plot(int64_t x, int64_t y, uint8_t value) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t& c = cells[size_t(y) * size_t(rowBytes()) + size_t(x / 2)];
    c = x % 2 == 0 ? uint8_t((c & 0x0F) | value << 4) : uint8_t((c & 0xF0) | value);
  }
};

// The needle positions, a nibble each (the block's number within 1..15), a pixel a millimetre.
Picture drawPicture(const EncoderDesign& d) {
  Picture p;
  p.w = std::clamp((d.maxX - d.minX) / kPixel + 1, 1, kLargestSide);
  p.h = std::clamp((d.maxY - d.minY) / kPixel + 1, 1, kLargestSide);
  p.cells.assign(size_t(p.rowBytes()) * size_t(p.h), 0);
  int64_t x = d.startX, y = d.startY;
  for (size_t b = 0; b < d.blocks.size(); ++b)
    for (const Motion& m : d.blocks[b].motions) {
      x += m.dx, y += m.dy;
      if (m.kind != MotionKind::Jump) p.plot((x - d.minX) / kPixel, (y - d.minY) / kPixel, uint8_t(b % 15 + 1));
    }
  return p;
}

}  // namespace

int EncodeShv(ByteView huc, const char* path, std::vector<uint8_t>* out) {
  EncoderDesign d;
  if (int r = ReadHucForEncoding(huc, &d); r < 0) return r;
  HucHeader h;
  ParseHucHeader(huc, &h);
  std::vector<uint8_t> f(kTextSize, ' ');
  std::memcpy(f.data(), kText, sizeof kText - 1);
  std::string name = EncoderLabel(path, d, kNameWidth);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  f.push_back(uint8_t(name.size()));
  f.insert(f.end(), name.begin(), name.end());
  const Picture p = drawPicture(d);
  f.insert(f.end(), {uint8_t(p.w), uint8_t(p.h), uint8_t(p.w / 2), uint8_t(p.h / 2), uint8_t(p.w / 2), uint8_t(p.h / 2)});
  const size_t pictureAt = f.size();
  f.insert(f.end(), p.cells.begin(), p.cells.end());
  const size_t section = f.size();
  f.push_back(uint8_t(h.blocks));
  f.insert(f.end(), std::begin(kSectionMark), std::end(kSectionMark));
  f.insert(f.end(), huc.data + kHucMaxXAt, huc.data + kHucUnitsAt);
  uint32_t units = 0;
  for (uint32_t b = 0; b < h.blocks; ++b) units += huc.u16be(kHucHeaderSize + kHucEntrySize * b);
  AppendBe32(f, units);
  for (uint32_t b = 0; b < h.blocks; ++b) {
    const uint8_t* e = huc.data + kHucHeaderSize + kHucEntrySize * b;
    std::vector<uint8_t> entry(kEntrySize, 0);
    StoreBe32(entry.data(), LoadBe16(e + kHucEntryUnits));
    entry[kEntryColour] = e[kHucEntryColour];
    std::memcpy(entry.data() + kEntryStart, e + kHucEntryStartX, 4);
    f.insert(f.end(), entry.begin(), entry.end());
  }
  f.insert(f.end(), huc.data + h.dataAt, huc.data + h.dataAt + 2 * size_t(units));
  // The reader finds the section by its mark: a picture that happens to hold it goes blank.
  auto mark = std::search(f.begin() + 1, f.end(), kSectionMark, kSectionMark + 3);
  if (size_t(mark - f.begin()) != section + 1) std::fill(f.begin() + long(pictureAt), f.begin() + long(section), 0);
  *out = std::move(f);
  return int(units);
}

}  // namespace svx
