// The Barudan family: FMC, FDR, DAT and PSF files and the U-series. 3-byte records of a
// function byte, y magnitude and x magnitude. A PSF file keeps its colour blocks in a table
// of 16-byte entries ahead of the records instead.
#include <algorithm>
#include <cstring>
#include <vector>

#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"
#include "design/thread_colours.h"

namespace {

using svx::ByteView;
using svx::RecKind;
using svx::TernaryRecord;

constexpr uint8_t kEndCode = 0xF8;
constexpr uint8_t kStopCodes[] = {0xE7, 0xE8};
constexpr uint8_t kFunctionMask = 0x1F;
constexpr uint8_t kJumpBit = 0x01;
constexpr uint8_t kFirstChangeCode = 2;
constexpr int kNeedleBase = 8;  // function code - 8 names the needle

// Record starts.
constexpr size_t kFmcStart = 126;
constexpr size_t kFdrStart = 256;
constexpr size_t kPsfSearch = 1298;  // the first record E1 00 00 lies within these bytes
constexpr uint8_t kPsfFirst[] = {0xE1, 0x00, 0x00};
// The PSF colour table: a u16 entry count at 16, entries from 18 (80 fit before 1298). An
// entry: u32 index of the record that begins the block (counted from the first record), then
// red, green, blue; the rest is not read.
constexpr size_t kPsfCountAt = 16, kPsfTableAt = 18, kPsfEntryBytes = 16, kPsfRgbAt = 4;
constexpr size_t kPsfMaxEntries = (kPsfSearch - kPsfTableAt) / kPsfEntryBytes;
constexpr size_t kFmcTextOffset = 32;

bool isEnd(const uint8_t* p) { return p[0] == kEndCode && p[1] == 0 && p[2] == 0; }

TernaryRecord plainRecord(const uint8_t* p) {
  TernaryRecord r;
  const int quadrant = (p[0] >> 5) & 3;  // 0 y negative, 1 both negative, 2 both positive, 3 x negative
  r.dx = (quadrant == 1 || quadrant == 3) ? -p[2] : p[2];
  r.dy = (quadrant == 0 || quadrant == 1) ? -p[1] : p[1];
  return r;
}

bool isPsf(ByteView d) { return d.equals(0, "V9.00", 5); }

// Entries the file really holds: the count is bounded by the table's room.
size_t psfEntries(ByteView d) {
  uint32_t count = 0;
  d.u16le(kPsfCountAt, &count);
  size_t fit = d.size > kPsfTableAt ? (d.size - kPsfTableAt) / kPsfEntryBytes : 0;
  return std::min({size_t(count), kPsfMaxEntries, fit});
}

TernaryRecord decodeBarudan(ByteView d, size_t pos) {
  const uint8_t* p = d.data + pos;
  TernaryRecord r;
  if (isEnd(p)) return r;  // End
  if (p[1] == 0 && p[2] == 0 && (p[0] == kStopCodes[0] || p[0] == kStopCodes[1])) {
    r.kind = RecKind::Stop;
    return r;
  }
  r = plainRecord(p);
  const uint8_t code = p[0] & kFunctionMask;
  if (code < kFirstChangeCode) {
    r.kind = (code & kJumpBit) ? RecKind::Jump : RecKind::Stitch;
    return r;
  }
  if (isPsf(d)) {  // the table holds the changes: the code only moves
    r.kind = RecKind::Jump;
    return r;
  }
  r.kind = RecKind::Change;
  const int needle = int(code) - kNeedleBase;
  r.needle = needle > 0 ? uint8_t(needle) : 0;
  // A following record with function bits 3-4 of 01 or 10 belongs to this change.
  if (d.has(pos + 3, 3) && !isEnd(p + 3)) {
    const int bits = (p[3] >> 3) & 3;
    if (bits == 1 || bits == 2) {
      TernaryRecord next = plainRecord(p + 3);
      r.dx += next.dx;
      r.dy += next.dy;
      r.length = 6;
    }
  }
  return r;
}

bool sixteenZeros(ByteView d) {
  if (!d.has(0, 16)) return false;
  for (size_t i = 0; i < 16; ++i)
    if (d.data[i] != '0') return false;
  return true;
}

// The start follows the file's own signature, so an image given in memory needs no path.
size_t barudanStart(ByteView d) {
  if (d.equals(kFmcTextOffset, "FMC 01", 6)) return kFmcStart;
  if (sixteenZeros(d)) return kFdrStart;
  if (isPsf(d)) {
    // Past the colour table, whose entries may hold the same bytes.
    for (size_t i = kPsfTableAt + psfEntries(d) * kPsfEntryBytes; i + 3 <= kPsfSearch && d.has(i, 3); ++i)
      if (std::memcmp(d.data + i, kPsfFirst, 3) == 0) return i;
    return SIZE_MAX;
  }
  return 0;  // other DAT files
}

// The colour blocks of a PSF file, in rising record order (an entry out of order is dropped).
std::vector<svx::TableChange> psfTable(ByteView d, size_t /*start*/) {
  std::vector<svx::TableChange> table;
  if (!isPsf(d)) return table;
  const size_t n = psfEntries(d);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = kPsfTableAt + i * kPsfEntryBytes;
    uint32_t record = 0;
    d.u32le(at, &record);
    if (!table.empty() && record <= table.back().record) continue;
    const uint8_t* rgb = d.data + at + kPsfRgbAt;
    table.push_back({record, uint8_t(MatchPaletteColour(rgb[0], rgb[1], rgb[2], svx::kPaletteBrother))});
  }
  return table;
}

svx::TernaryFormat barudanFormat(const char* name, const char* inPath, const uint8_t* inImage,
                                 uint32_t fallback, bool uSeries) {
  uint32_t type = fallback;
  if (!inImage && inPath) {
    // Load as the type the extension names when it is one of the family.
    if (const svx::DesignTypeInfo* t = svx::DesignTypeForPath(inPath)) {
      const uint32_t family = svx::kTypeFmc | svx::kTypeFdr | svx::kTypeDat | svx::kTypePsf | svx::kTypeUxx;
      if (t->code & family) type = t->code;
    }
  }
  return {.name = name, .type = type, .decode = decodeBarudan, .start = barudanStart, .fixedLabel = "Barudan",
          .needleColours = uSeries, .doubleBuffer = uSeries, .changeTable = psfTable};
}

}  // namespace

extern "C" int Bar2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  const svx::TernaryFormat f = barudanFormat("Bar2PEC", inPath, inImage, svx::kTypeDat, false);
  return svx::ConvertTernary(f, outPath, outBuf, outSize, inPath, inImage, inSize);
}

extern "C" int Uxx2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  const svx::TernaryFormat f = barudanFormat("Uxx2PEC", inPath, inImage, svx::kTypeUxx, true);
  return svx::ConvertTernary(f, outPath, outBuf, outSize, inPath, inImage, inSize);
}
