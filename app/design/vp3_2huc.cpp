// VP3 into HUC. A VP3 file ("%vsm%") nests tagged sections; what matters here are its colour
// blocks, each opened by the tag 00 05 00 and a big-endian u32 distance to the next block:
//   i32 start x, i32 start y (micrometres from the design centre, y growing upwards),
//   the thread: u8 n colours, u8 transition, n x (red, green, blue, u8 parts, u16 length),
//   u8 type, u8 weight, three strings (u16 length and bytes: catalogue number, description,
//   brand), i32 x and i32 y shift, the tag 00 01 00 and a u32 distance, then the stitches up to
//   the block's end: (x, y) signed bytes, 80 01 i16 x i16 y (80 02) a long move, 80 02 and
//   80 03 nothing. Blocks follow one another; the first is found by its tag after the header.
// Positions go into HUC units (tenths of a millimetre) with y growing downwards.
#include <cstdint>

#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

const uint8_t kBlockTag[] = {0x00, 0x05, 0x00};
const uint8_t kStitchTag[] = {0x00, 0x01, 0x00};
constexpr size_t kMagicSize = 6;           // "%vsm%" and a zero
constexpr int32_t kMicrometresPerUnit = 100;
constexpr size_t kPerThreadColour = 6;
constexpr uint8_t kEscape = 0x80, kLong = 0x01, kLongEnd = 0x02;

struct Vp3Block {
  int32_t startX = 0, startY = 0;  // HUC units from the centre, y downwards
  uint8_t colour = 0;
  size_t stitchesAt = 0, end = 0;
};

// Reads the block whose tag is at `at`; false when it does not hold together.
bool readBlock(ByteView in, size_t at, Vp3Block* b) {
  ByteReader r{in, at};
  if (!r.match(kBlockTag, sizeof kBlockTag)) return false;
  const size_t distanceAt = r.pos;  // the distance counts from its own first byte
  const uint64_t end = uint64_t(distanceAt) + 4 + r.u32be();
  if (!r.ok || end > in.size) return false;
  b->end = size_t(end);
  b->startX = r.s32be() / kMicrometresPerUnit;
  b->startY = -(r.s32be() / kMicrometresPerUnit);
  const uint32_t n = r.u8();
  r.skip(1);
  uint32_t rgb[3] = {};
  for (uint32_t k = 0; k < n && r.ok; ++k) {
    if (k == 0) rgb[0] = r.u8(), rgb[1] = r.u8(), rgb[2] = r.u8(), r.skip(kPerThreadColour - 3);
    else r.skip(kPerThreadColour);
  }
  r.skip(2);
  for (int s = 0; s < 3 && r.ok; ++s) r.skip(r.u16be());
  r.skip(8);
  if (n == 0 || !r.match(kStitchTag, sizeof kStitchTag)) return false;
  r.skip(4);
  if (!r.ok || r.pos > b->end) return false;
  b->stitchesAt = r.pos;
  b->colour = uint8_t(MatchPaletteColour(int(rgb[0]), int(rgb[1]), int(rgb[2]), kPaletteViking));
  return true;
}

void readStitches(ByteView in, const Vp3Block& b, HucWriter& w) {
  size_t i = b.stitchesAt;
  while (i + 2 <= b.end) {
    const uint8_t* s = in.data + i;
    if (s[0] != kEscape) {
      HucStitch(w, int8_t(s[0]), -int32_t(int8_t(s[1])));
      i += 2;
    } else if (s[1] == kLong) {
      if (i + 6 > b.end) return;
      HucJump(w, int16_t(LoadBe16(s + 2)), -int32_t(int16_t(LoadBe16(s + 4))));
      i += 6;
      if (i + 2 <= b.end && in.data[i] == kEscape && in.data[i + 1] == kLongEnd) i += 2;
    } else {
      i += 2;
    }
  }
}

int readVp3(ByteView in, const char*, HucWriter& w) {
  if (!in.equals(0, "%vsm%", 5)) return failWith(kErrNotVipVp3);
  Vp3Block b;
  size_t at = kMagicSize;
  for (;; ++at) {
    if (at + sizeof kBlockTag > in.size) return failWith(kErrOffsetBeyondEnd);
    if (in.equals(at, kBlockTag, sizeof kBlockTag) && readBlock(in, at, &b)) break;
  }
  int64_t x = 0, y = 0;  // where the needle is, pending jumps included
  for (;;) {
    HucBlock(w, b.colour);
    const int64_t dx = b.startX - x, dy = b.startY - y;
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) w.tooLarge = true;
    else if (dx != 0 || dy != 0) HucJump(w, int32_t(dx), int32_t(dy));
    readStitches(in, b, w);
    x = w.x + w.pendX;
    y = w.y + w.pendY;
    if (!readBlock(in, b.end, &b)) break;
  }
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int VP32HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter("VP32HUC", kTypeVp3, readVp3, outPath, outBuf, outSize, inPath, inImage, inSize);
}
