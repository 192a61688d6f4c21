// JEF, PTN and SEW (the Janome family) into HUC.
// JEF and PTN: colour count u32 at 24, stitch count u32 at 28, colour numbers u32 each from 116,
// records from 116 + 8 x colours. SEW: colour count i16 at 0 (at most 15), colour numbers u16
// each from 2, per-colour stitch counts i16 each from 50, records from 7544; its positions
// start at (-175, -100). Records: (x, y) signed bytes, y growing upwards; 80 with bit 0 of the
// next byte set ends the colour block, 80 10 ends the data, 80 with any other byte is a jump
// whose x and y follow. Colours go through the Janome-to-HUC map.
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

constexpr size_t kJefColourCountAt = 24;
constexpr size_t kJefStitchCountAt = 28;
constexpr size_t kJefColoursAt = 116;
constexpr size_t kJefBytesPerColour = 8;  // colour number and thread type

constexpr size_t kSewColourCountAt = 0;
constexpr size_t kSewColoursAt = 2;
constexpr size_t kSewCountsAt = 50;
constexpr size_t kSewDataAt = 7544;
constexpr int32_t kSewMostColours = 15;
constexpr int32_t kSewStartX = -175, kSewStartY = -100;

constexpr uint8_t kEscape = 0x80;
constexpr uint8_t kCodeEnd = 0x10;

// The converter's own buffer: colours x 11 + stitches x 8 + 29.
size_t janomeCapacity(uint64_t colours, uint64_t stitches) { return size_t(colours * 11 + stitches * 8 + 29); }

struct JanomeDesign {
  size_t dataAt = 0;
  uint32_t colours = 0;
  size_t coloursAt = 0;
  size_t colourWidth = 4;
};

uint8_t blockColour(ByteView in, const JanomeDesign& d, uint32_t block) {
  if (block >= d.colours) block = d.colours - 1;
  uint32_t n = 0;
  const size_t at = d.coloursAt + d.colourWidth * block;
  if (d.colourWidth == 4) in.u32le(at, &n);
  else in.u16le(at, &n);
  return MapJanomeToHuc(n > 0x7FFFFFFF ? -1 : int(n));
}

int readRecords(ByteView in, const JanomeDesign& d, HucWriter& w) {
  uint32_t block = 0;
  HucBlock(w, blockColour(in, d, 0));
  size_t i = d.dataAt;
  while (i + 2 <= in.size) {
    const uint8_t b0 = in.data[i], b1 = in.data[i + 1];
    if (b0 != kEscape) {
      HucStitch(w, int8_t(b0), -int32_t(int8_t(b1)));
      i += 2;
    } else if (b1 & 1) {
      HucBlock(w, blockColour(in, d, ++block));
      i += 2;
    } else if (b1 == kCodeEnd) {
      break;
    } else {
      if (i + 4 > in.size) break;
      HucJump(w, int8_t(in.data[i + 2]), -int32_t(int8_t(in.data[i + 3])));
      i += 4;
    }
  }
  return 0;
}

int readJef(ByteView in, const char*, HucWriter& w) {
  uint32_t colours = 0, stitches = 0;
  if (!in.u32le(kJefColourCountAt, &colours) || !in.u32le(kJefStitchCountAt, &stitches))
    return failWith(kErrShortHeader);
  JanomeDesign d;
  d.colours = colours;
  d.coloursAt = kJefColoursAt;
  const uint64_t dataAt = kJefColoursAt + uint64_t(colours) * kJefBytesPerColour;
  // Every stitch takes at least one 2-byte record of the file.
  if (int32_t(colours) <= 0 || int32_t(stitches) <= 0 || dataAt > in.size || stitches > (in.size - dataAt) / 2)
    return failWith(kErrOffsetBeyondEnd);
  d.dataAt = size_t(dataAt);
  w.capacity = janomeCapacity(colours, stitches);
  return readRecords(in, d, w);
}

int readSew(ByteView in, const char*, HucWriter& w) {
  uint32_t raw = 0;
  if (!in.u16le(kSewColourCountAt, &raw) || !in.has(0, kSewDataAt)) return failWith(kErrShortHeader);
  const int32_t colours = int16_t(uint16_t(raw));
  if (colours <= 0) return failWith(kErrOffsetBeyondEnd);
  if (colours > kSewMostColours) return kHucTooManyColours;
  int64_t stitches = 0;
  for (int32_t c = 0; c < colours; ++c) {
    uint32_t v = 0;
    in.u16le(kSewCountsAt + 2 * size_t(c), &v);
    const int32_t count = int16_t(uint16_t(v));
    if (count < 0) return failWith(kErrOffsetBeyondEnd);
    stitches += count;
  }
  if (stitches <= 0 || uint64_t(stitches) > (in.size - kSewDataAt) / 2) return failWith(kErrOffsetBeyondEnd);
  JanomeDesign d;
  d.colours = uint32_t(colours);
  d.coloursAt = kSewColoursAt;
  d.colourWidth = 2;
  d.dataAt = kSewDataAt;
  w.capacity = janomeCapacity(uint64_t(colours), uint64_t(stitches));
  w.x = kSewStartX;
  w.y = kSewStartY;
  return readRecords(in, d, w);
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int JAN2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize, int mode) {
  if (mode == 0)
    return RunHucConverter("JAN2HUC", kTypeJef, readJef, outPath, outBuf, outSize, inPath, inImage, inSize);
  if (mode == 1)
    return RunHucConverter("JAN2HUC", kTypeSew, readSew, outPath, outBuf, outSize, inPath, inImage, inSize);
  return kHucBadMode;
}

extern "C" int JEF2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return JAN2HUC(outPath, outBuf, outSize, inPath, inImage, inSize, 0);
}

extern "C" int SEW2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return JAN2HUC(outPath, outBuf, outSize, inPath, inImage, inSize, 1);
}
