// Decoding Janome 8000 card images into JEF and SEW files. The card is not trusted: a segment
// must lie inside its bank and the image, the design count comes from the page lists alone
// (at most 30), and every offset read is checked against the image's length, so a card read
// short gives what it holds.
#include <algorithm>
#include <array>
#include <cstdio>

#include "cardops/cardops.h"
#include "cards/card_families.h"
#include "cards/janome8000_image.h"

namespace svx::cards {
namespace {

constexpr uint8_t kJefLead[] = {0x80, 0x02, 0x82, 0x7E, 0x80, 0x02, 0x82, 0x7E,
                                0x80, 0x02, 0x82, 0x62, 0x80, 0x02, 0xD1, 0x00};
constexpr uint8_t kSewLead[] = {0x80, 0x02, 0x7F, 0x9C, 0x80, 0x02, 0x30, 0x00};
constexpr uint8_t kBetween[] = {0x80, 0x01, 0x00, 0x00};
constexpr uint32_t kLeadRecords = 8;
constexpr size_t kMaxPages = (kJ8kMaxDesigns + 4) / 5;
constexpr size_t kPlaces = 5;
constexpr size_t kSecondFixedEntries = 9;
constexpr uint32_t kOnePerSegment = 1;  // byte 8448 of cards that hold one design a segment

// 3 x 5 digits, a row a byte (bit 2 leftmost): the chips draw colour codes with them.
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// A chip: 16 x 12 pixels, 2 bytes a row; the digit twice its size in a frame.
std::array<std::array<uint8_t, kJ8kChip>, 10> makeChips() {
  std::array<std::array<uint8_t, kJ8kChip>, 10> chips{};
  for (uint32_t d = 0; d < 10; ++d) {
    BitPicture p = MakeBitPicture(16, 12);
    for (uint32_t x = 0; x < 16; ++x) p.set(x, 0, true), p.set(x, 11, true);
    for (uint32_t y = 0; y < 12; ++y) p.set(0, y, true), p.set(15, y, true);
    for (uint32_t r = 0; r < 10; ++r)
      for (uint32_t c = 0; c < 6; ++c) p.set(5 + c, 1 + r, kDigits[d][r / 2] >> (2 - c / 2) & 1);
    std::copy(p.bits.begin(), p.bits.end(), chips[d].begin());
  }
  return chips;
}

struct Seg {
  size_t at = 0, end = 0;  // image offsets: first byte, end record
  bool ok = false;
};

// An entry of a bank's address tables. False at the end of the bank's list.
struct Entry {
  uint32_t start = 0, end = 0;
};
bool entryOf(ByteView v, size_t starts, size_t ends, size_t k, Entry* e) {
  if (!v.u16le(starts + 2 * k, &e->start) || e->start == 0 || e->start == 0xFFFF) return false;
  e->end = v.u16le(ends + 2 * k);
  return true;
}

bool placeholder(const Entry& e, bool bank1) {
  return e.start == e.end && ((e.start & 0x0FFF) == 0 || (bank1 && e.start == kJ8kOldEmptyB));
}

// A segment of one bank; its end is the next entry's start less 2 where it names none itself.
Seg segmentOf(ByteView v, size_t starts, size_t ends, size_t k, size_t bankBase, const Entry& e) {
  int64_t end = e.end;
  Entry next;
  if (e.start == e.end && entryOf(v, starts, ends, k + 1, &next)) end = int64_t(next.start) - 2;
  Seg s;
  s.ok = e.start <= end && end + 2 <= kJ8kBank && bankBase + size_t(end) + 2 <= v.size;
  if (s.ok) s.at = bankBase + e.start, s.end = bankBase + size_t(end);
  return s;
}

// Segment k: bank 0's entry unless it is the placeholder, else bank 1's.
std::vector<Seg> collectSegments(ByteView v) {
  std::vector<Seg> segs;
  for (size_t k = 0; k < kJ8kMaxSegments; ++k) {
    Entry a, b;
    const bool inA = entryOf(v, kJ8kStartsA, kJ8kEndsA, k, &a), inB = entryOf(v, kJ8kStartsB, kJ8kEndsB, k, &b);
    if (!inA && !inB) break;
    if (inA && !placeholder(a, false)) segs.push_back(segmentOf(v, kJ8kStartsA, kJ8kEndsA, k, 0, a));
    else if (inB && !placeholder(b, true)) segs.push_back(segmentOf(v, kJ8kStartsB, kJ8kEndsB, k, kJ8kBank, b));
    else segs.push_back({});
  }
  return segs;
}

size_t patchWord(ByteView v, size_t w) { return v.u16le(kJ8kPatchWords + 2 * w); }

// Designs on the pages: every place of the page lists that holds a picture, at most 30.
uint32_t designCount(ByteView v) {
  const size_t pages = patchWord(v, kJ8kWordPages);
  uint32_t n = 0;
  for (size_t p = 0; p < kMaxPages && v.u16le(pages + 4 * p) == kJ8kPageHeader; ++p) {
    const size_t list = v.u16le(pages + 4 * p + 2);
    for (size_t k = 0; k < kPlaces; ++k) {
      uint32_t ref = 0;
      if (v.u16le(list + 2 * k, &ref) && ref != kJ8kEmptyPlace && ref != kJ8kOtherEmptyPlace) ++n;
    }
  }
  return std::min(n, kJ8kMaxDesigns);
}

size_t parametersAt(ByteView v) {
  const bool zero = v.has(kJ8kParameters, 16) && v.all(kJ8kParameters, 16, 0);
  return zero && !v.equals(kJ8kCardText, "JANOME CARD EXP ", 16) ? kJ8kOtherParameters : kJ8kParameters;
}

// First segment and segment count of design d.
void designSegments(ByteView v, size_t par, uint32_t d, uint32_t* first, uint32_t* count) {
  const bool one = v.u8(par + kJ8kParFirst + d) == 0xFF;
  *first = v.u8(par + (one ? kJ8kParFirstOnPage : kJ8kParFirst) + d);
  *count = v.u8(par + (one ? kJ8kParCountOnPage : kJ8kParCount) + d);
}

int chipDigit(ByteView v, uint32_t ref) {
  static const auto chips = makeChips();
  if (ref == kJ8kNoPicture || !v.has(ref, kJ8kChip)) return -1;
  for (size_t d = 0; d < chips.size(); ++d)
    if (std::equal(chips[d].begin(), chips[d].end(), v.data + ref)) return int(d);
  return -1;
}

// The colour codes of a multi-colour design from its colour screen lists: the chips' digits,
// 1, 2, 3, ... where a chip is not one of ours.
std::vector<uint32_t> designCodes(ByteView v, size_t par, uint32_t d, uint32_t colours) {
  std::vector<uint32_t> codes(colours);
  for (uint32_t j = 0; j < colours; ++j) codes[j] = j + 1;
  if (colours < 2) return codes;
  size_t entry = kSecondFixedEntries;
  for (uint32_t e = 0; e < d; ++e) {
    uint32_t first = 0, count = 0;
    designSegments(v, par, e, &first, &count);
    entry += count < 2 ? 0 : count <= 4 ? 1 : 2;
  }
  std::vector<int> tens(colours, -1), units(colours, -1);
  const size_t dir = patchWord(v, kJ8kWordSecondDir[0]);
  for (size_t l = 0; l < (colours <= 4 ? 1u : 2u); ++l) {
    const size_t at = dir + 4 * (entry + l);
    const size_t elements = v.u16le(at) & 0xFF, list = v.u16le(at + 2);
    for (size_t k = 0; k < elements && v.has(list + 6 * k, 6); ++k) {
      const uint32_t kind = v.u16le(list + 6 * k), ref = v.u16le(list + 6 * k + 2), pos = v.u16le(list + 6 * k + 4);
      if (kind != kJ8kChipKind || pos < kJ8kChipTensAt) continue;
      const bool isTens = pos < kJ8kChipUnitsAt;
      const uint32_t j = (pos - (isTens ? kJ8kChipTensAt : kJ8kChipUnitsAt)) / kJ8kChipStep;
      if (j < colours) (isTens ? tens : units)[j] = chipDigit(v, ref);
    }
  }
  for (uint32_t j = 0; j < colours; ++j)
    if (tens[j] >= 0 && units[j] >= 0) codes[j] = uint32_t(10 * tens[j] + units[j]);
  return codes;
}

std::string numbered(const char* format, uint32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

void append(std::vector<uint8_t>* out, ByteView b) { out->insert(out->end(), b.data, b.data + b.size); }

// The JEF extents of a design of width w and height h, as the machine's own files hold them.
void putJefExtents(std::vector<uint8_t>* jef, int32_t w, int32_t h) {
  ByteSpan f{jef->data(), jef->size()};
  const int32_t xh = w / 2, xr = w - xh, yh = h / 2, yr = h - yh;
  const int32_t half[4] = {xh, yh, xr, yr};
  for (size_t k = 0; k < 4; ++k) {
    f.put32le(36 + 4 * k, uint32_t(half[k]));
    f.put32le(52 + 4 * k, uint32_t(550 - half[k]));
    f.put32le(68 + 4 * k, uint32_t(250 - half[k]));
  }
  const int32_t third[4] = {700 - xh, 1000 - yh, 700 - xr, 1000 - yr}, fourth[4] = {700 - xh, 1000 - yh, 700 - xr, 1800 - yr};
  for (size_t k = 0; k < 4; ++k) f.put32le(84 + 4 * k, uint32_t(third[k])), f.put32le(100 + 4 * k, uint32_t(fourth[k]));
}

// The JEF and SEW files of one design made of these segments.
void writeDesign(ByteView v, const std::vector<Seg>& segs, std::vector<uint32_t> codes, uint32_t number,
                 DecodedCard* card) {
  std::vector<uint8_t> body;
  std::vector<uint32_t> counts;
  for (const Seg& s : segs) {
    if (!body.empty()) append(&body, {kBetween, sizeof kBetween});
    append(&body, {v.data + s.at, s.end - s.at});
    counts.push_back(uint32_t((s.end + 2 - s.at - 2) / 2));
  }
  body.insert(body.end(), {kJanEscape, kJanEndCode});
  codes.resize(segs.size(), codes.empty() ? 1 : codes.back());
  const JanomeWalk w = WalkJanomeStream({body.data(), body.size()});
  std::vector<uint8_t> jef = DecodedJefHeader(codes, w.records + kLeadRecords);
  putJefExtents(&jef, w.extents.maxx - w.extents.minx, w.extents.maxy - w.extents.miny);
  append(&jef, {kJefLead, sizeof kJefLead});
  append(&jef, {body.data(), body.size()});
  counts[0] += kLeadRecords;
  std::vector<uint8_t> sewStream(kJefLead, kJefLead + sizeof kJefLead);
  append(&sewStream, {kSewLead, sizeof kSewLead});
  append(&sewStream, {body.data(), body.size()});
  card->files.push_back({numbered("%03u.jef", number), std::move(jef)});
  card->files.push_back({numbered("%03u.sew", number), SewFile(codes, counts, {sewStream.data(), sewStream.size()})});
  card->stitches += w.records;
  ++card->designs;
}

}  // namespace

const uint8_t* Janome8000Chip(uint32_t digit) {
  static const auto chips = makeChips();
  return chips[digit % 10].data();
}

int RecogniseJanome8000(ByteView v) {
  constexpr size_t kMarkerAt = 8192;
  const bool marker =
      v.has(kMarkerAt, cardops::kBlockSize) && cardops::IsJanomeMarker(v.data + kMarkerAt, cardops::kBlockSize);
  const bool found = v.all(0, 16, 0x00) || (v.all(0, 16, 0xFF) && v.all(kMarkerAt, 16, 0x00)) || marker ||
                     v.equals(4096, "JANOME SEWING MACHINE CO.,LTD.", 30);
  return found ? 0 : kNotThisFamily;
}

void DecodeJanome8000(ByteView v, DecodedCard* card) {
  *card = DecodedCard{};
  const std::vector<Seg> segs = collectSegments(v);
  if (v.u8(kJ8kPatchWords) == kOnePerSegment) {
    for (size_t k = 0; k < segs.size(); ++k)
      if (segs[k].ok) writeDesign(v, {segs[k]}, {1}, uint32_t(card->designs + 1), card);
    return;
  }
  const size_t par = parametersAt(v);
  const uint32_t n = designCount(v);
  for (uint32_t d = 0; d < n; ++d) {
    uint32_t first = 0, count = 0;
    designSegments(v, par, d, &first, &count);
    std::vector<Seg> mine;
    for (uint32_t k = first; k < first + count && k < segs.size(); ++k)
      if (segs[k].ok) mine.push_back(segs[k]);
    if (mine.empty()) continue;
    writeDesign(v, mine, designCodes(v, par, d, count), d + 1, card);
  }
}

}  // namespace svx::cards
