// SHV into HUC. An SHV file carries a HUC-like section, found by its bytes C4 28 00 (the byte
// before them is the block count), whose block table has 14-byte entries; the stitch data follow
// it unchanged. The design name is the counted string at offset 86.
#include <cstring>

#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"

namespace svx {
namespace {

const uint8_t kSectionMark[] = {0xC4, 0x28, 0x00};
constexpr size_t kNameAt = 86;
// Offsets from the section start (its block count byte).
constexpr size_t kSecExtentsAt = 7;  // largest x, largest y, smallest x, smallest y
constexpr size_t kSecUnitsAt = 15;   // u32 total units
constexpr size_t kSecTableAt = 19;
constexpr size_t kSecEntrySize = 14;
constexpr size_t kSecEntryColour = 4;
constexpr size_t kSecEntryStart = 10;  // start x, start y

bool findSection(ByteView in, size_t* at) {
  for (size_t i = 1; i + sizeof kSectionMark <= in.size; ++i)
    if (std::memcmp(in.data + i, kSectionMark, sizeof kSectionMark) == 0) {
      *at = i - 1;
      return true;
    }
  return false;
}

std::string shvName(ByteView in) {
  uint32_t n = 0;
  if (!in.u8(kNameAt, &n) || !in.has(kNameAt + 1, n)) return "";
  return std::string(reinterpret_cast<const char*>(in.data + kNameAt + 1), n);
}

int readShv(ByteView in, const char*, HucWriter& w) {
  size_t s = 0;
  if (!findSection(in, &s)) return failWith(kErrNotShv);
  const uint8_t* sec = in.data + s;
  const uint32_t blocks = sec[0];
  if (blocks == 0 || !in.has(s, kSecTableAt)) return failWith(kErrOffsetBeyondEnd);
  const uint32_t units = in.u32be(s + kSecUnitsAt);
  if (units > kHucMaxUnits) return kHucTooLarge;
  const uint64_t tableEnd = s + kSecTableAt + uint64_t(kSecEntrySize) * blocks;
  if (tableEnd + 2 * uint64_t(units) > in.size) return failWith(kErrOffsetBeyondEnd);

  std::vector<uint8_t>& img = w.image;
  img.assign(kHucHeaderSize, 0);
  img[kHucBlockCountAt] = uint8_t(blocks);
  img[kHucMagicAt] = kHucMagic;
  img[kHucHoopAt] = kHucOrdinary;
  std::string label = HucLabelFromText(shvName(in));
  std::memcpy(img.data() + kHucLabelAt, label.data(), kHucLabelSize);
  std::memcpy(img.data() + kHucMaxXAt, sec + kSecExtentsAt, 8);
  StoreBe16(img.data() + kHucUnitsAt, units);
  uint64_t sum = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    const size_t entry = s + kSecTableAt + kSecEntrySize * b;
    const uint8_t* e = in.data + entry;
    const uint32_t length = in.u32be(entry);
    sum += length;
    img.insert(img.end(), {uint8_t(length >> 8), uint8_t(length), e[kSecEntryColour]});
    img.insert(img.end(), e + kSecEntryStart, e + kSecEntryStart + 4);
  }
  // Blocks must share out exactly the section's units, or the table would point past them.
  if (sum != units) return failWith(kErrOffsetBeyondEnd);
  img.insert(img.end(), in.data + tableEnd, in.data + tableEnd + 2 * size_t(units));

  // The section's extents are replaced by those of its stitches when they disagree.
  HucHeader h;
  int32_t e[4];
  if (ParseHucHeader(ByteView{img.data(), img.size()}, &h) &&
      HucStitchExtents(ByteView{img.data(), img.size()}, h, &e[2], &e[3], &e[0], &e[1])) {
    const int32_t header[4] = {h.maxX, h.maxY, h.minX, h.minY};
    if (std::memcmp(header, e, sizeof e) != 0)
      for (int k = 0; k < 4; ++k) StoreBe16(img.data() + kHucMaxXAt + 2 * size_t(k), uint32_t(e[k]));
  }
  w.prebuilt = true;
  w.records = units;
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int SHV2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter("SHV2HUC", kTypeShv, readShv, outPath, outBuf, outSize, inPath, inImage, inSize);
}
