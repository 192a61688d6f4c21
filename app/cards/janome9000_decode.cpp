// Decoding Janome 9000 card images: this compiler's layout (design count, address pairs,
// colour tables) and cards that carry only an address list. Nothing read off the card is
// trusted: counts are capped, every pair must name a place inside the image and every walk
// stops at the image's end.
#include <algorithm>
#include <cstdio>

#include "cards/card_families.h"
#include "cards/janome9000_image.h"

namespace svx::cards {
namespace {

// JEF files of these cards open with two moves that bring the needle to the design's start.
constexpr uint8_t kJefLead[] = {0x80, 0x02, 0x81, 0x64, 0x80, 0x02, 0xD0, 0x00};
constexpr uint32_t kLeadRecords = 4;
constexpr uint32_t kEndRecordWord = 0x1080;  // 80 10 read as a 16-bit value
constexpr uint32_t kListEnd = 16;            // a list entry whose last byte is below this ends it
constexpr size_t kListMost = (kJ9kTable2 - kJ9kTable1) / 4;  // the list stays in its area

std::string numbered(const char* format, uint32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

void dumpTable(ByteView image, size_t at, uint32_t design, std::string* out) {
  *out += numbered("#%03u\n", design);
  for (size_t line = 0; line < kJ9kTableSize / 6; ++line) {
    for (size_t k = 0; k < 6; ++k) *out += numbered("%02X ", image.u8(at + 6 * line + k));
    *out += "\n";
  }
}

bool tableUsed(ByteView image, size_t at) { return image.has(at, 4) && !image.all(at, 4, 0); }

// The dump of both colour tables of every design whose first table is in use.
DecodedFile colourDump(ByteView image) {
  std::string text;
  uint32_t used = 0;
  while (used < kJ9kMaxDesigns && tableUsed(image, kJ9kTable1 + kJ9kTableSize * used))
    dumpTable(image, kJ9kTable1 + kJ9kTableSize * used, used + 1, &text), ++used;
  text += "-------\n";
  for (uint32_t d = 0; d < used; ++d)
    if (tableUsed(image, kJ9kTable2 + kJ9kTableSize * d)) dumpTable(image, kJ9kTable2 + kJ9kTableSize * d, d + 1, &text);
  return {"clr", std::vector<uint8_t>(text.begin(), text.end())};
}

// The codes of the entries marked as codes in one table (at most six).
void tableCodes(ByteView image, size_t at, std::vector<uint32_t>* codes) {
  for (size_t e = 0; e + 6 <= kJ9kTableSize; e += 6) {
    const uint32_t mark = image.u16le(at + e + 4);
    if (mark == kJ9kCodeMark) codes->push_back(Janome9000CodeOf(image.u16le(at + e + 2)));
    else if (mark == kJ9kOtherCodeMark) codes->push_back(0);  // the other code sets are not known here
  }
}

std::vector<uint32_t> designCodes(ByteView image, uint32_t d) {
  uint32_t colours = image.u16le(kJ9kColourCounts + 2 * size_t(d));
  if (colours > kJ9kMaxColours) colours = kJ9kMaxColours;
  std::vector<uint32_t> found;
  tableCodes(image, kJ9kTable1 + kJ9kTableSize * d, &found);
  if (colours > kJ9kColoursPerTable) tableCodes(image, kJ9kTable2 + kJ9kTableSize * d, &found);
  found.resize(colours, 0);
  return found;
}

std::vector<uint8_t> jefFile(const std::vector<uint32_t>& codes, uint32_t records, ByteView lead, ByteView stream) {
  std::vector<uint8_t> f = DecodedJefHeader(codes, records);
  f.insert(f.end(), lead.data, lead.data + lead.size);
  f.insert(f.end(), stream.data, stream.data + stream.size);
  return f;
}

// The stream of design d between its two pairs; false when a pair is bad or they are crossed.
bool designStream(ByteView image, uint32_t d, ByteView* stream) {
  uint32_t start = 0, end = 0;
  if (!GetAddressPair(image, kJ9kStreamPairs + 4 * size_t(d), &start) ||
      !GetAddressPair(image, kJ9kEndPairs + 4 * size_t(d), &end) || start > end)
    return false;
  *stream = ByteView{image.data + start, end - start};
  return true;
}

}  // namespace

uint32_t Janome9000CodeOf(uint32_t entry) {
  if (entry < kJ9kCodeBase) return 0;  // the entry less 512 is 6 + 122 x code
  const uint32_t step = entry - kJ9kCodeBase;
  return step % kJ9kCodeStep == 0 && step / kJ9kCodeStep < kJanomeCodes ? step / kJ9kCodeStep : 0;
}

// Decoder 0 reads the design cards ("D"), decoder 1 the others ("L", "G").
int RecogniseJanome9000(ByteView v) {
  if (v.equals(0, "832 DATA EXP D V1.0 R1.0", 24) || v.equals(0, "832 DATA EXP D V1.0 R1.1", 24)) return 0;
  if (v.equals(0, "832 DATA EXP L V1.0 R2.0", 24) || v.equals(0, "832 DATA EXP G V1.0 R1.0", 24)) return 1;
  return kNotThisFamily;
}

void DecodeJanome9000D(ByteView image, DecodedCard* card) {
  *card = DecodedCard{};
  card->files.push_back(colourDump(image));
  const uint32_t n = std::min<uint32_t>(image.u16le(kJ9kCount), kJ9kMaxDesigns);
  const ByteView lead{kJefLead, sizeof kJefLead};
  for (uint32_t d = 0; d < n; ++d) {
    ByteView stream;
    if (!designStream(image, d, &stream)) continue;
    const JanomeWalk w = WalkJanomeStream(stream);
    const std::vector<uint32_t> codes = designCodes(image, d);
    card->files.push_back({numbered("%03u.jef", d + 1), jefFile(codes, w.records + kLeadRecords, lead, stream)});
    std::vector<uint32_t> counts = w.blockCounts;  // SEW headers count one more a block
    for (uint32_t& c : counts) ++c;
    card->files.push_back({numbered("%03u.sew", d + 1), SewFile(codes, counts, stream)});
    card->stitches += w.records;
    ++card->designs;
  }
}

void DecodeJanome9000L(ByteView image, DecodedCard* card) {
  *card = DecodedCard{};
  for (size_t d = 0; d < kListMost; ++d) {
    const size_t at = kJ9kTable1 + 4 * d;
    uint32_t start = 0;
    if (!image.has(at, 4) || image.data[at + 3] < kListEnd || image.all(at, 4, 0xFF)) break;
    if (!GetAddressPair(image, at, &start) || image.u16le(start) == kEndRecordWord) break;
    const JanomeWalk w = WalkJanomeStream(ByteView{image.data + start, image.size - start});
    if (!w.ended) break;  // a stream that runs off the card is no design
    std::vector<uint32_t> codes;
    for (uint32_t c = 1; c <= w.colours; ++c) codes.push_back(c);
    card->files.push_back({numbered("%03u.jef", uint32_t(d + 1)),
                           jefFile(codes, w.records, ByteView{}, ByteView{image.data + start, w.length})});
    card->stitches += w.records;
    ++card->designs;
  }
}

}  // namespace svx::cards
