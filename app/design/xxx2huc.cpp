// XXX into HUC. Stitch records run from offset 256 to the offset held at 252, where the bytes
// 7F 7F open the trailer; the colour count is the u16 at 0x27 and the colour table (4 bytes a
// colour: 0, red, green, blue) starts 6 bytes into the trailer. Records: (x, y) signed bytes with
// y growing upwards; 7D or 7E and two 16-bit values a long jump; 7F is an escape: 7F 01 x y a
// jump, 7F 18 (and the trailer's 7F 7F) the end, 7F 17 and 7F 46 nothing, 7F 02..07 nothing,
// any other code from 08 on a colour change.
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

constexpr size_t kDataAt = 256;
constexpr size_t kEndOffsetAt = 252;
constexpr size_t kColourCountAt = 0x27;
constexpr size_t kColourTableSkip = 6;  // 7F 7F, two bytes, two bytes
constexpr size_t kColourEntry = 4;
constexpr uint8_t kEscape = 0x7F;
constexpr uint8_t kLongA = 0x7D, kLongB = 0x7E;
constexpr uint8_t kCodeJump = 0x01, kCodeEnd = 0x18, kFirstChangeCode = 0x08;
constexpr uint8_t kCodeQuiet1 = 0x17, kCodeQuiet2 = 0x46;

int readXxx(ByteView in, const char*, HucWriter& w) {
  uint32_t end = 0, colours = 0;
  if (!in.u32le(kEndOffsetAt, &end) || !in.u16le(kColourCountAt, &colours)) return failWith(kErrShortHeader);
  const uint64_t tableAt = uint64_t(end) + kColourTableSkip;
  if (end < kDataAt || colours == 0 || tableAt + uint64_t(colours) * kColourEntry > in.size)
    return failWith(kErrOffsetBeyondEnd);
  auto colourOf = [&](uint32_t block) -> uint8_t {
    if (block >= colours) return uint8_t(block % 29 + 1);
    const uint8_t* c = in.data + tableAt + kColourEntry * size_t(block);
    return uint8_t(MatchPaletteColour(c[1], c[2], c[3], kPaletteViking));
  };
  uint32_t block = 0;
  HucBlock(w, colourOf(0));
  size_t i = kDataAt;
  while (i + 2 <= end) {
    const uint8_t* r = in.data + i;
    if (r[0] == kLongA || r[0] == kLongB) {
      if (i + 5 > end) break;
      HucJump(w, int16_t(LoadLe16(r + 1)), -int32_t(int16_t(LoadLe16(r + 3))));
      i += 5;
    } else if (r[0] != kEscape) {
      HucStitch(w, int8_t(r[0]), -int32_t(int8_t(r[1])));
      i += 2;
    } else if (r[1] == kCodeEnd || r[1] == kEscape) {
      break;
    } else if (r[1] == kCodeJump) {
      if (i + 4 > end) break;
      HucJump(w, int8_t(r[2]), -int32_t(int8_t(r[3])));
      i += 4;
    } else {
      if (r[1] >= kFirstChangeCode && r[1] != kCodeQuiet1 && r[1] != kCodeQuiet2) HucBlock(w, colourOf(++block));
      i += 2;
    }
  }
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int XXX2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter("XXX2HUC", kTypeXxx, readXxx, outPath, outBuf, outSize, inPath, inImage, inSize);
}
