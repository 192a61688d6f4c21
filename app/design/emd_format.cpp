// The EMD header.
#include "design/emd_format.h"

#include <algorithm>

namespace svx {
namespace {

constexpr uint16_t kHeaderSizeField = 48, kVersionField = 101, kUnitField = 10, kOneField = 1;
constexpr size_t kWidthAt = 10, kHeightAt = 12, kColoursAt = 14, kStitchesAt = 16, kOneAt = 26;

// Writes v low byte first and saturates it at 0xFFFF, so a width of 70000 is stored as FF FF
// rather than wrapping to 0x1170.
void put16(std::array<uint8_t, kEmdHeaderBytes>& h, size_t at, uint32_t v) {
  v = std::min<uint32_t>(v, 0xFFFF);
  h[at] = uint8_t(v);
  h[at + 1] = uint8_t(v >> 8);
}

}  // namespace

std::array<uint8_t, kEmdHeaderBytes> EmdHeader(const EmdHeaderFields& f) {
  // Value-initialised, so every byte not written below (20..25 and 28..47) stays zero.
  std::array<uint8_t, kEmdHeaderBytes> h{};
  h[0] = 'J', h[1] = 'E', h[2] = 'M', h[3] = 'D';
  put16(h, 4, kHeaderSizeField);
  put16(h, 6, kVersionField);
  put16(h, 8, kUnitField);
  put16(h, kWidthAt, f.width);
  put16(h, kHeightAt, f.height);
  put16(h, kColoursAt, f.colours);
  // The stitch count fills the four bytes 16..19 low byte first and never saturates, unlike the
  // 16-bit fields.
  for (int k = 0; k < 4; ++k) h[kStitchesAt + size_t(k)] = uint8_t(f.stitches >> (8 * k));
  put16(h, kOneAt, kOneField);
  return h;
}

}  // namespace svx
