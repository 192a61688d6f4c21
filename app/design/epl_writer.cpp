// The EPL writer. Header: eight little-endian 32-bit fields (0 stream records S, 1 colours C,
// 2 largest x, 3 largest y, 4 width, 5 height, 6 and 7 the distances to the smallest x and y,
// y upwards); C colour entries of 12 bytes (blue, green, red, nine zero bytes); C + 1 pictures
// of 504 bytes (56 x 56 then 56 x 16, one bit a pixel: the whole design, then each colour);
// the stream: per colour a colour record (tag, blue, green, red), stitches as signed bytes
// (x, y), jumps as 82 00 x y, and 80 00 closing every colour but the last, which 81 00 closes.
#include "design/epl_writer.h"

#include <algorithm>

#include "design/bit_picture.h"
#include "design/huc_image.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

constexpr size_t kHeader = 32, kColourEntry = 12, kPicture = 504, kBigBytes = 392;
constexpr uint32_t kSide = 56, kSmallHeight = 16;
constexpr uint8_t kColourTag = 0x00, kEndColour = 0x80, kEndLast = 0x81, kJump = 0x82;
constexpr int32_t kStep = 127;             // largest step of one record
constexpr int8_t kFirstCode = int8_t(0x80);  // x from 0x80 to 0x84 would read as a code
constexpr int8_t kLastCode = int8_t(0x84);
constexpr uint32_t kMaxRecords = 0xFFFFFF;

struct Colour {
  uint8_t blue = 0, green = 0, red = 0;
  std::vector<BitPoint> points;
};

struct Walk {
  std::vector<uint8_t> stream;
  std::vector<Colour> colours;
  std::vector<BitPoint> all;
  int32_t x = 0, y = 0;  // y upwards
  PictureExtents ext;
  bool any = false;
};

void note(Walk& w) {
  const BitPoint p{w.x, w.y};
  w.all.push_back(p);
  w.colours.back().points.push_back(p);
  if (!w.any) w.ext = {p.x, p.y, p.x, p.y};
  w.ext.minx = std::min(w.ext.minx, p.x), w.ext.maxx = std::max(w.ext.maxx, p.x);
  w.ext.miny = std::min(w.ext.miny, p.y), w.ext.maxy = std::max(w.ext.maxy, p.y);
  w.any = true;
}

// A stitch record, split while a part is beyond a signed byte or its x would read as a code.
void stitch(Walk& w, int32_t dx, int32_t dy) {
  if (std::abs(dx) > kStep || std::abs(dy) > kStep || (dx <= -124 && dx >= -128)) {
    stitch(w, dx / 2, dy / 2);
    stitch(w, dx - dx / 2, dy - dy / 2);
    return;
  }
  w.stream.push_back(uint8_t(int8_t(dx)));
  w.stream.push_back(uint8_t(int8_t(dy)));
  w.x += dx, w.y += dy;
  note(w);
}

void jump(Walk& w, int32_t dx, int32_t dy) {
  while (dx || dy) {
    const int32_t sx = std::clamp(dx, -kStep, kStep), sy = std::clamp(dy, -kStep, kStep);
    const uint8_t r[4] = {kJump, 0, uint8_t(int8_t(sx)), uint8_t(int8_t(sy))};
    w.stream.insert(w.stream.end(), r, r + 4);
    w.x += sx, w.y += sy, dx -= sx, dy -= sy;
  }
}

// The stitch data of block b (its table entry gives its length in 2-byte units), walked from *at.
bool walkBlock(ByteView huc, const HucHeader& h, uint32_t b, size_t* at, Walk& w) {
  const uint32_t units = huc.u16be(kHucHeaderSize + kHucEntrySize * b + kHucEntryUnits);
  const Rgb rgb = VikingMatchRgb(huc.u8(kHucHeaderSize + kHucEntrySize * b + kHucEntryColour));
  w.colours.push_back(Colour{rgb.b, rgb.g, rgb.r, {}});
  const uint8_t record[4] = {kColourTag, rgb.b, rgb.g, rgb.r};
  w.stream.insert(w.stream.end(), record, record + 4);
  const size_t end = std::min({*at + 2 * size_t(units), h.dataAt + 2 * size_t(h.units), huc.size});
  while (*at < end) {
    size_t used = 0;
    const HucStep s = HucDecodeUnit(huc.data, *at, end, &used);
    if (used == 0) return false;
    *at += used;
    if (s.stitch || !s.moves)
      stitch(w, s.dx, -s.dy);  // a unit without movement stays a stitch in place
    else
      jump(w, s.dx, -s.dy);
  }
  const uint8_t close[2] = {b + 1 == h.blocks ? kEndLast : kEndColour, 0};
  w.stream.insert(w.stream.end(), close, close + 2);
  return true;
}

// A picture of the points, every pixel a stitch reaches set; pictures have y downwards.
void putPicture(const std::vector<BitPoint>& points, const PictureExtents& ext, uint8_t* out) {
  std::vector<BitPoint> down(points.size());
  for (size_t i = 0; i < points.size(); ++i) down[i] = BitPoint{points[i].x, -points[i].y};
  const PictureExtents frame{ext.minx, -ext.maxy, ext.maxx, -ext.miny};
  BitPicture big = MakeBitPicture(kSide, kSide), small = MakeBitPicture(kSide, kSmallHeight);
  DrawBitPicture(down, frame, 0, BitPictureLayout{}, &big);
  DrawBitPicture(down, frame, 0, BitPictureLayout{}, &small);
  std::copy(big.bits.begin(), big.bits.end(), out);
  std::copy(small.bits.begin(), small.bits.end(), out + kBigBytes);
}

}  // namespace

int HucToEpl(ByteView huc, std::vector<uint8_t>* epl) {
  HucHeader h;
  if (!ParseHucHeader(huc, &h) || h.blocks == 0) return -1;
  Walk w;
  size_t at = h.dataAt;
  for (uint32_t b = 0; b < h.blocks; ++b)
    if (!walkBlock(huc, h, b, &at, w)) return -1;
  if (w.stream.size() / 2 > kMaxRecords) return -1;
  const uint32_t c = h.blocks;
  epl->assign(kHeader + kColourEntry * c + kPicture * (c + 1), 0);
  const int32_t fields[8] = {int32_t(w.stream.size() / 2), int32_t(c), w.ext.maxx, w.ext.maxy,
                             w.ext.maxx - w.ext.minx, w.ext.maxy - w.ext.miny, -w.ext.minx, -w.ext.miny};
  for (size_t f = 0; f < 8; ++f) StoreLe32(epl->data() + 4 * f, uint32_t(fields[f]));
  for (uint32_t k = 0; k < c; ++k) {
    uint8_t* e = epl->data() + kHeader + kColourEntry * k;
    e[0] = w.colours[k].blue, e[1] = w.colours[k].green, e[2] = w.colours[k].red;
  }
  uint8_t* pictures = epl->data() + kHeader + kColourEntry * c;
  putPicture(w.all, w.ext, pictures);
  for (uint32_t k = 0; k < c; ++k) putPicture(w.colours[k].points, w.ext, pictures + kPicture * (k + 1));
  epl->insert(epl->end(), w.stream.begin(), w.stream.end());
  return 0;
}

}  // namespace svx
