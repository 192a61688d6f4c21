// BAC (the export of the outside embroidery programs) into HUC. Records start at the big-endian
// 32-bit offset at 8: (x, y) signed bytes with y growing upwards; 80 01 is a colour change and
// 80 81 a jump whose x and y are the next two bytes, as is 80 02 (the move of the Artista card
// design form, whose 80 81 ends a design). Any other pair that starts with 0x80 is not
// understood: the first one offers a problem report (message 177) and such pairs are skipped.
// BAC has no colours: block i takes the number (i mod 29) + 1.
#include <string>

#include "design/design_errors.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/huc_converters.h"

namespace svx {
namespace {

constexpr size_t kDataOffsetAt = 8;
constexpr uint8_t kEscape = 0x80;
constexpr uint8_t kCodeChange = 0x01, kCodeJump = 0x81, kCodeMove = 0x02;

uint8_t blockColour(uint32_t block) { return uint8_t(block % 29 + 1); }

int readBac(ByteView in, const char* inPath, HucWriter& w) {
  uint32_t at = 0;
  if (!in.u32be(kDataOffsetAt, &at)) return failWith(kErrShortHeader);
  if (at < kDataOffsetAt + 4 || at > in.size) return failWith(kErrOffsetBeyondEnd);
  uint32_t block = 0;
  bool reported = false;
  HucBlock(w, blockColour(0));
  size_t i = at;
  while (i + 2 <= in.size) {
    const uint8_t b0 = in.data[i], b1 = in.data[i + 1];
    if (b0 != kEscape) {
      HucStitch(w, int8_t(b0), -int32_t(int8_t(b1)));
      i += 2;
    } else if (b1 == kCodeChange) {
      HucBlock(w, blockColour(++block));
      i += 2;
    } else if (b1 == kCodeJump || b1 == kCodeMove) {
      if (i + 4 > in.size) break;
      HucJump(w, int8_t(in.data[i + 2]), -int32_t(int8_t(in.data[i + 3])));
      i += 4;
    } else {
      if (!reported)
        ShowDesignMessage(0, 177, kMbYesNo | kMbIconExclamation, {inPath ? inPath : "(NULL)"});
      reported = true;
      i += 2;
    }
  }
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int BAC2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter("BAC2HUC", kTypeBac, readBac, outPath, outBuf, outSize, inPath, inImage, inSize);
}
