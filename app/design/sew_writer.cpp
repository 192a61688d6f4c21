// SEW files and the Janome stream they carry (the Janome cards take the same stream).
// A 7,544-byte header, zero but for: i16 colour count at 0 (at most 15), u16 Janome colour
// codes from 2, and from 50 one i16 per colour block, its 2-byte records with the record that
// closes it, so that the counts add up to the stream's records. Then the stream, whose origin
// lies at (-175, -100) from the design centre.
#include <climits>

#include "design/conversion.h"
#include "design/design_encoders.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

constexpr size_t kSewHeaderSize = 7544;
constexpr size_t kSewColoursAt = 2;
constexpr size_t kSewCountsAt = 50;
constexpr size_t kSewMostColours = 15;
constexpr int32_t kSewOriginX = -175, kSewOriginY = -100;

constexpr uint8_t kEscape = 0x80, kChange = 0x01, kMove = 0x02, kEnd = 0x10;
constexpr int32_t kReach = 127;
constexpr int kJanomeCodes = 79;

int squaredDistance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

struct StreamWriter {
  JanomeStream* s;
  uint32_t blockRecords = 0;
  void put(uint8_t a, uint8_t b, uint32_t records = 1) {
    s->bytes.push_back(a), s->bytes.push_back(b);
    blockRecords += records;
  }
  void move(int32_t dx, int32_t dy) {
    put(kEscape, kMove, 0);
    put(uint8_t(int8_t(dx)), uint8_t(int8_t(-dy)), 2);
  }
  // y grows upwards here: a HUC y of -128 becomes 128, beyond a byte, and goes as two halves.
  void stitch(int32_t dx, int32_t dy) {
    if (-dy > kReach) {
      put(uint8_t(int8_t(dx / 2)), uint8_t(int8_t(-(dy / 2))));
      dx -= dx / 2, dy -= dy / 2;
    }
    put(uint8_t(int8_t(dx)), uint8_t(int8_t(-dy)));
  }
  void close(uint8_t code) {
    put(kEscape, code);
    s->blockRecords.push_back(blockRecords);
    s->records += blockRecords;
    blockRecords = 0;
  }
};

}  // namespace

uint8_t HucColourToJanome(uint8_t huc) {
  for (int j = 0; j < kJanomeCodes; ++j)
    if (MapJanomeToHuc(j) == huc) return uint8_t(j);
  const Rgb want = VikingRgb(MapHucToViking(huc));
  int best = 0, bestDistance = INT_MAX;
  for (int j = 0; j < kJanomeCodes; ++j) {
    const int d = squaredDistance(want, BrotherRgb(MapJanomeToPec(j)));
    if (d < bestDistance) best = j, bestDistance = d;
  }
  return uint8_t(best);
}

void EncodeJanomeStream(const EncoderDesign& d, int32_t originX, int32_t originY, JanomeStream* s) {
  *s = JanomeStream{};
  StreamWriter w{s};
  // The stream opens with a move, of nothing when the first block starts at the origin.
  const int32_t toX = d.startX - originX, toY = d.startY - originY;
  if (toX == 0 && toY == 0) w.move(0, 0);
  SplitMove(toX, toY, kReach, [&](int32_t x, int32_t y) { w.move(x, y); });
  for (size_t b = 0; b < d.blocks.size(); ++b) {
    s->colourCodes.push_back(HucColourToJanome(d.blocks[b].colour));
    for (const Motion& m : d.blocks[b].motions) {
      if (m.kind == MotionKind::Jump) SplitMove(m.dx, m.dy, kReach, [&](int32_t x, int32_t y) { w.move(x, y); });
      else w.stitch(m.dx, m.dy);
    }
    w.close(b + 1 < d.blocks.size() ? kChange : kEnd);
  }
}

int EncodeSewStream(ByteView huc, JanomeStream* s) {
  EncoderDesign d;
  if (int r = ReadHucForEncoding(huc, &d); r < 0) return r;
  if (d.blocks.size() > kSewMostColours) {
    RefuseConversion("SEW holds at most 15 colour blocks; the design has " + std::to_string(d.blocks.size()));
    return kHucTooManyColours;
  }
  EncodeJanomeStream(d, d.centreX() + kSewOriginX, d.centreY() + kSewOriginY, s);
  for (uint32_t n : s->blockRecords)
    if (n > INT16_MAX) return RefuseConversion("SEW counts at most 32,767 records in a colour block");
  return 0;
}

int EncodeSew(ByteView huc, const char*, std::vector<uint8_t>* out) {
  JanomeStream s;
  if (int r = EncodeSewStream(huc, &s); r < 0) return r;
  std::vector<uint8_t>& f = *out;
  f.assign(kSewHeaderSize, 0);
  StoreLe16(f.data(), uint32_t(s.colourCodes.size()));
  for (size_t k = 0; k < s.colourCodes.size(); ++k) {
    StoreLe16(f.data() + kSewColoursAt + 2 * k, s.colourCodes[k]);
    StoreLe16(f.data() + kSewCountsAt + 2 * k, s.blockRecords[k]);
  }
  f.insert(f.end(), s.bytes.begin(), s.bytes.end());
  return int(s.records);
}

}  // namespace svx
