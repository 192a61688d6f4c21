// EPL (the Happy design form) into HUC. Eight little-endian 32-bit header fields (0 the number
// of 2-byte stream records S, 1 the number of colours C, 2 largest x, 3 largest y, 4 width,
// 5 height, 6 and 7 the distances to the smallest x and y), C colour entries of 12 bytes, C + 1
// pictures of 504 bytes, then the stream of 2S bytes. In the stream each colour opens with a
// 4-byte colour record (byte 0 a tag, bytes 1..3 blue, green, red); then (x, y) signed byte
// records with y growing upwards, 82 f x y a jump, and a record starting 80 or 81 ends the
// colour.
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

constexpr size_t kRecordsAt = 0;
constexpr size_t kColoursAt = 4;
constexpr size_t kHeaderSize = 32;
constexpr size_t kColourEntry = 12;
constexpr size_t kPicture = 504;
constexpr size_t kColourRecord = 4;
constexpr uint8_t kEndColour = 0x80, kEndLast = 0x81, kJump = 0x82;

int readEpl(ByteView in, const char*, HucWriter& w) {
  uint32_t records = 0, colours = 0;
  if (!in.u32le(kRecordsAt, &records) || !in.u32le(kColoursAt, &colours) || !in.has(0, kHeaderSize))
    return failWith(kErrShortHeader);
  if (int32_t(records) <= 0 || int32_t(colours) <= 0) return failWith(kErrOffsetBeyondEnd);
  const uint64_t streamAt = kHeaderSize + uint64_t(colours) * kColourEntry + (uint64_t(colours) + 1) * kPicture;
  const uint64_t streamEnd = streamAt + 2 * uint64_t(records);
  if (streamEnd > in.size) return failWith(kErrOffsetBeyondEnd);
  size_t i = size_t(streamAt);
  const size_t end = size_t(streamEnd);
  for (uint32_t c = 0; c < colours && i + kColourRecord <= end; ++c) {
    const uint8_t* r = in.data + i;
    uint8_t colour = uint8_t(MatchPaletteColour(r[3], r[2], r[1], kPaletteViking));
    HucBlock(w, colour);
    i += kColourRecord;
    while (i + 2 <= end) {
      const uint8_t b0 = in.data[i];
      if (b0 == kEndColour || b0 == kEndLast) {
        i += 2;
        break;
      }
      if (b0 == kJump) {
        if (i + 4 > end) return 0;
        HucJump(w, int8_t(in.data[i + 2]), -int32_t(int8_t(in.data[i + 3])));
        i += 4;
        continue;
      }
      HucStitch(w, int8_t(b0), -int32_t(int8_t(in.data[i + 1])));
      i += 2;
    }
  }
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int EPL2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter("EPL2HUC", kTypeEpl, readEpl, outPath, outBuf, outSize, inPath, inImage, inSize);
}
