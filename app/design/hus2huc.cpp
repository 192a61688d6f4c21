// HUS into HUC, and the reading of the arrangement that HUS and VIP files share: a header with
// the stitch and colour counts and the offsets of three compressed arrays (attributes, x, y),
// each expanding to one byte per stitch.
#include <cstdlib>
#include <memory>

#include "design/compress.h"
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"

namespace svx {
namespace {

constexpr size_t kStitchCountAt = 4;
constexpr size_t kColourCountAt = 8;
constexpr size_t kAttributesAt = 20;
constexpr size_t kXArrayAt = 24;
constexpr size_t kYArrayAt = 28;
constexpr size_t kHusColoursAt = 42;  // i16 per colour block
constexpr size_t kVipColoursAt = 46;  // 4 scrambled bytes per colour

// Far above any real design; keeps a forged count from asking for huge arrays.
constexpr uint32_t kMostStitches = 1u << 22;

constexpr uint8_t kAttrLast = 0x90;
constexpr uint8_t kAttrJump = 0x81;
constexpr uint8_t kAttrColourChange = 0x84;
constexpr uint8_t kAttrNoX = 0x82;  // both bits set: x is written as the escape

using Expanded = MallocBuffer<>;

// Expands one array; at least `stitches` bytes or the input is refused.
int expandArray(ByteView in, uint32_t from, uint32_t to, uint32_t stitches, Expanded* out) {
  unsigned char* buf = nullptr;
  size_t n = 0;
  int rc = ExpandLimited(in.data + from, to - from, stitches, &buf, &n);
  out->reset(buf);
  if (rc == COMPRESS_NO_MEMORY) return -2;
  if (!buf || n < stitches) return failWith(kErrOffsetBeyondEnd);
  return 0;
}

uint8_t husBlockColour(ByteView in, uint32_t colours, uint32_t i) {
  if (i >= colours) i = colours - 1;
  uint32_t v = 0;
  in.u16le(kHusColoursAt + 2 * size_t(i), &v);
  return MapHusToHuc(int16_t(uint16_t(v)));
}

}  // namespace

int ReadHusArrangement(ByteView in, HucWriter& w, bool vip) {
  uint32_t stitches = 0, colours = 0, offs[3] = {};
  const size_t coloursAt = vip ? kVipColoursAt : kHusColoursAt;
  if (!in.has(0, coloursAt) || !in.u32le(kStitchCountAt, &stitches) || !in.u32le(kColourCountAt, &colours) ||
      !in.u32le(kAttributesAt, &offs[0]) || !in.u32le(kXArrayAt, &offs[1]) || !in.u32le(kYArrayAt, &offs[2]))
    return failWith(kErrShortHeader);
  // Counts and offsets are checked against the file before anything is sized from them.
  const uint64_t tableEnd = coloursAt + uint64_t(colours) * (vip ? 4 : 2);
  if (int32_t(stitches) <= 0 || stitches > kMostStitches || int32_t(colours) <= 0 || tableEnd > in.size)
    return failWith(kErrOffsetBeyondEnd);
  if (offs[0] < coloursAt || offs[0] >= offs[1] || offs[1] >= offs[2] || offs[2] >= in.size)
    return failWith(kErrOffsetBeyondEnd);
  Expanded attr, xs, ys;
  const uint32_t ends[3] = {offs[1], offs[2], uint32_t(in.size)};
  Expanded* arrays[3] = {&attr, &xs, &ys};
  for (int k = 0; k < 3; ++k)
    if (int r = expandArray(in, offs[k], ends[k], stitches, arrays[k]); r < 0) return r;

  auto colourOf = [&](uint32_t block) {
    return vip ? VipBlockColour(in, colours, block) : husBlockColour(in, colours, block);
  };
  uint32_t block = 0;
  HucBlock(w, colourOf(0));
  for (uint32_t i = 0; i < stitches; ++i) {
    const uint8_t a = attr.get()[i];
    const int32_t dx = int8_t(xs.get()[i]), dy = -int32_t(int8_t(ys.get()[i]));
    if (a == kAttrLast && i + 1 == stitches) break;
    if (a == kAttrJump) {
      HucJump(w, dx, dy);
    } else if (a == kAttrColourChange) {
      HucBlock(w, colourOf(++block));
    } else if ((a & kAttrNoX) == kAttrNoX) {
      HucStill(w, uint8_t(dy));
    } else {
      HucStitch(w, dx, dy);
    }
  }
  return 0;
}

}  // namespace svx

using namespace svx;

namespace {
int readHus(ByteView in, const char*, HucWriter& w) { return ReadHusArrangement(in, w, false); }
}  // namespace

extern "C" int HUS2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter("HUS2HUC", kTypeHus, readHus, outPath, outBuf, outSize, inPath, inImage, inSize);
}
