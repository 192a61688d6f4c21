// EXP into HUC. Two-byte records (x, y as signed bytes, y growing upwards). 0x80 opens a control
// record: with bit 0 of the next byte set a colour change (its own move follows in the next two
// bytes, normally zero); 80 80 (a trim) carries two bytes and moves nothing; any other code is
// a jump whose x and y follow.
// EXP has no colours: block i takes the number (i mod 29) + 1.
#include "design/design_types.h"
#include "design/huc_converters.h"

namespace svx {
namespace {

constexpr uint8_t kEscape = 0x80;
constexpr uint32_t kColourCycle = 29;

uint8_t blockColour(uint32_t block) { return uint8_t(block % kColourCycle + 1); }

int readExp(ByteView in, const char*, HucWriter& w) {
  uint32_t block = 0;
  HucBlock(w, blockColour(0));
  size_t i = 0;
  while (i + 2 <= in.size) {
    const uint8_t b0 = in.data[i], b1 = in.data[i + 1];
    if (b0 != kEscape) {
      HucStitch(w, int8_t(b0), -int32_t(int8_t(b1)));
      i += 2;
      continue;
    }
    if (i + 4 > in.size) break;  // a control record cut off at the end
    if (b1 == kEscape) {
      i += 4;
      continue;
    }
    const int32_t dx = int8_t(in.data[i + 2]), dy = -int32_t(int8_t(in.data[i + 3]));
    if (b1 & 1) {
      HucBlock(w, blockColour(++block));
      if (dx != 0 || dy != 0) HucJump(w, dx, dy);
    } else {
      HucJump(w, dx, dy);
    }
    i += 4;
  }
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int EXP2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter("EXP2HUC", kTypeExp, readExp, outPath, outBuf, outSize, inPath, inImage, inSize);
}
