// JEF files: the header the Janome card decoders write, with the hoop and extents filled, then
// the Janome stream with its origin at the design centre.
// Header (32-bit little-endian): 0 offset of the stitches (116 + 8 x colours), 4 the value 10,
// 8 the date and time "YYYYMMDDhhmmss" in 16 bytes, 24 colours, 28 the stream's 2-byte records,
// 32 hoop code, 36 the design's reach from its centre (left, top, right, bottom), then the room
// left on each side in four hoops (-1 on all four sides where the design does not fit), 116 one
// colour code per block, then the thread type 13 per block.
#include <cstdio>
#include <ctime>

#include "design/design_encoders.h"

namespace svx {
namespace {

constexpr size_t kColoursAt = 116;
constexpr uint32_t kTen = 10;
constexpr size_t kDateAt = 8, kDateSize = 16;
constexpr uint32_t kThreadType = 13;

enum HoopCode : uint32_t { kHoopA = 0, kHoopC = 1, kHoopB = 2, kHoopLarge = 3 };

// Half the width, the room above and below the centre, for the hoops whose room is written.
struct HoopRoom {
  int32_t halfWidth, top, bottom;
};
constexpr HoopRoom kRooms[] = {{550, 550, 550}, {250, 250, 250}, {700, 1000, 1000}, {700, 1000, 1800}};

// The smallest hoop that holds the design centred: 50 x 50, 110 x 110, 140 x 200, else the large.
uint32_t hoopFor(int32_t width, int32_t height) {
  if (width <= 500 && height <= 500) return kHoopC;
  if (width <= 1100 && height <= 1100) return kHoopA;
  if (width <= 1400 && height <= 2000) return kHoopB;
  return kHoopLarge;
}

void putDate(std::vector<uint8_t>& f) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32] = {};
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  for (size_t k = 0; k < kDateSize - 2 && text[k]; ++k) f[kDateAt + k] = uint8_t(text[k]);
}

}  // namespace

int EncodeJef(ByteView huc, const char*, std::vector<uint8_t>* out) {
  EncoderDesign d;
  if (int r = ReadHucForEncoding(huc, &d); r < 0) return r;
  const int32_t cx = d.centreX(), cy = d.centreY();
  JanomeStream s;
  EncodeJanomeStream(d, cx, cy, &s);
  const uint32_t colours = uint32_t(s.colourCodes.size());
  std::vector<uint8_t> h;
  AppendLe32(h, uint32_t(kColoursAt + 8 * colours));
  AppendLe32(h, kTen);
  h.resize(kDateAt + kDateSize, 0);
  putDate(h);
  AppendLe32(h, colours);
  AppendLe32(h, s.records);
  AppendLe32(h, hoopFor(d.maxX - d.minX, d.maxY - d.minY));
  const int32_t left = cx - d.minX, top = cy - d.minY, right = d.maxX - cx, bottom = d.maxY - cy;
  for (int32_t v : {left, top, right, bottom}) AppendLe32(h, uint32_t(v));
  for (const HoopRoom& r : kRooms) {
    const int32_t room[4] = {r.halfWidth - left, r.top - top, r.halfWidth - right, r.bottom - bottom};
    const bool fits = room[0] >= 0 && room[1] >= 0 && room[2] >= 0 && room[3] >= 0;
    for (int32_t v : room) AppendLe32(h, uint32_t(fits ? v : -1));
  }
  for (uint8_t code : s.colourCodes) AppendLe32(h, code);
  for (uint32_t k = 0; k < colours; ++k) AppendLe32(h, kThreadType);
  *out = std::move(h);
  out->insert(out->end(), s.bytes.begin(), s.bytes.end());
  return int(s.records);
}

}  // namespace svx
