// The Janome 8000 card image laid out from designs in SEW form: pure, over byte views. Every
// size of the screen area is known before anything of it is written, so a list that does not
// fit is refused whole.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cards/card_bytes.h"
#include "cards/card_designs.h"
#include "cards/janome8000_image.h"

namespace svx::cards {
namespace {

// One element of a screen list, written by putDirectory as three 16-bit words (kind, picture,
// position), so six bytes each.
struct Element {
  uint32_t kind, picture, position;
};
// A header word and its elements; in every header here the low byte equals the element count
// (0xDC06 heads six elements, 0xF818 twenty-four), which is what the decoder reads back with &
// 0xFF.
struct ScreenList {
  uint32_t header;
  std::vector<Element> elements;
  bool relocated = true;  // small picture references point into "8000bmp.bin"
};

// The fixed element lists E1 to E27 (E14 is made per size class).
const std::map<int, ScreenList>& fixedLists() {
  // Built once, on the first call; the keys run from 1 to 27 without 14. Lists 19 to 24 pass false
  // for relocated, so their picture words go out unchanged.
  static const std::map<int, ScreenList> lists = {
      {1, {0xDC02, {{37892, 2439, 16406}, {37892, 2359, 17730}}}},
      {2, {0xDC02, {{37892, 2519, 17070}, {10756, 65535, 17066}}}},
      {3, {0xDC03, {{37892, 2759, 17066}, {37892, 2839, 17070}, {37892, 3079, 17726}}}},
      {4, {0xDC01, {{37892, 2599, 16410}}}},
      {5, {0xDC01, {{37892, 2519, 17070}}}},
      {6, {0xDC01, {{37892, 2359, 17730}}}},
      {7, {0xDC01, {{37892, 3079, 17726}}}},
      {8, {0xDC01, {{37892, 2759, 17066}}}},
      {9, {0xDC01, {{37892, 2839, 17070}}}},
      {10, {0xDC06, {{1032, 8320, 16875}, {1032, 8352, 18195}, {5121, 8384, 17002}, {5121, 8384, 17602},
                     {5121, 8416, 16995}, {5121, 8416, 17595}}}},
      {11, {0xDC06, {{2054, 1445, 17404}, {2054, 128, 17944}, {3074, 1493, 17413}, {3074, 1493, 17953},
                     {37892, 2519, 17070}, {37892, 2359, 17730}}}},
      {12, {0xDC06, {{2054, 1445, 17404}, {2054, 128, 17944}, {3074, 1493, 17413}, {3074, 1493, 17953},
                     {37892, 2839, 17070}, {37892, 65535, 17730}}}},
      {13, {0xDC01, {{37892, 2439, 16410}}}},
      {15, {0xDC01, {{37892, 2439, 16406}}}},
      {16, {0xDC10, {{2058, 1517, 16509}, {265, 952, 16779}, {260, 961, 16785}, {2064, 1791, 16839},
                     {2052, 0, 16855}, {2049, 312, 17140}, {2054, 320, 17141}, {3076, 864, 17149},
                     {2049, 312, 17530}, {2055, 520, 17531}, {3076, 1005, 17539}, {2049, 312, 17920},
                     {2054, 72, 17921}, {2052, 1117, 17927}, {2050, 1101, 17931}, {2054, 1053, 17933}}}},
      {17, {0xDC11, {{2054, 1919, 16509}, {2051, 2103, 16515}, {2056, 1149, 16519}, {2054, 1213, 16780},
                     {2050, 176, 16786}, {2052, 1261, 16789}, {2054, 696, 16793}, {2051, 496, 17050},
                     {2053, 965, 17054}, {2052, 1967, 17060}, {2049, 312, 17350}, {2053, 965, 17351},
                     {2053, 1607, 17358}, {2049, 312, 17650}, {2053, 384, 17651}, {2053, 965, 17922},
                     {4105, 1647, 17658}}}},
      {18, {0xDC14, {{2054, 1999, 16509}, {2053, 912, 16515}, {2050, 1293, 16521}, {2054, 2127, 16523},
                     {2052, 2175, 16780}, {2053, 744, 16785}, {2051, 496, 16790}, {2053, 1309, 16794},
                     {2053, 744, 17050}, {2052, 784, 17055}, {2055, 1349, 17060}, {2055, 2047, 17379},
                     {2049, 1405, 17387}, {2054, 816, 17389}, {2052, 192, 17650}, {2053, 32, 17655},
                     {2053, 272, 17920}, {2049, 120, 17925}, {2052, 1413, 17926}, {2054, 224, 17931}}}},
      {19, {0xF818, {{2053, 39996, 16539}, {2052, 36256, 16544}, {2051, 40372, 16548}, {2052, 41260, 16552},
                     {2057, 40300, 16809}, {2053, 41292, 16819}, {2050, 39204, 16824}, {2055, 37176, 17079},
                     {2053, 41332, 17087}, {2054, 37096, 17093}, {2053, 41372, 17349}, {2050, 41412, 17355},
                     {2051, 36632, 17358}, {2050, 37920, 17362}, {2055, 41428, 17619}, {2054, 41484, 17627},
                     {2049, 38024, 17633}, {2052, 37936, 17634}, {2053, 40396, 17889}, {2052, 36256, 17894},
                     {2051, 40372, 17898}, {2050, 41532, 17901}, {2053, 38496, 17903}, {37892, 49989, 17730}},
            false}},
      {20, {0xF807, {{2053, 40092, 16871}, {2050, 40148, 16877}, {2054, 40164, 16880}, {2052, 36256, 17591},
                     {2050, 41244, 17596}, {2054, 38892, 17599}, {2050, 40132, 17604}},
            false}},
      {21, {0xF80A, {{2054, 38892, 16629}, {2057, 40300, 16635}, {2052, 36256, 16645}, {2049, 37264, 17229},
                     {2049, 40436, 17230}, {2049, 37264, 17231}, {2051, 40372, 17233}, {2053, 40396, 17237},
                     {2055, 44870, 17242}, {2052, 36256, 17829}},
            false}},
      {22, {0xF80D, {{2053, 40092, 16629}, {2050, 40148, 16634}, {2053, 40716, 16637}, {2049, 40756, 16642},
                     {2053, 40396, 16644}, {2055, 40764, 17229}, {2051, 40820, 17236}, {2054, 40164, 17240},
                     {2050, 40844, 17246}, {2051, 38000, 17829}, {2052, 37936, 17833}, {2053, 38496, 17838},
                     {2053, 38224, 17844}},
            false}},
      {23, {0xF803, {{2057, 40860, 16870}, {2052, 36256, 17596}, {2055, 38064, 17601}}, false}},
      {24, {0xF802, {{2060, 51046, 16753}, {2053, 51190, 16753}}, false}},
      {25, {0xDC02, {{37892, 2359, 17730}, {37892, 2439, 16406}}}},
      {26, {0xDC02, {{37892, 2519, 17070}, {43524, 65535, 17066}}}},
      {27, {0xDC03, {{37892, 2839, 17070}, {37892, 2759, 17066}, {37892, 3079, 17726}}}},
  };
  return lists;
}

// The first directory: its lists in order, 0 standing for the E14 lists of the size classes.
constexpr int kFirstDirectory[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 4,  5,  6,  7, 8, 9, 13, 0,
                                   15, 4,  6,  9,  16, 17, 18, 19, 20, 21, 22, 23, 20, 20, 20, 15, 4, 6, 9, 24};
// The nine fixed lists that open the second directory. The colour lists follow them, which is why
// putParameters starts its colour list index at 9 and the decoder's designCodes starts at
// kSecondFixedEntries.
constexpr int kSecondDirectory[] = {25, 26, 27, 4, 5, 6, 7, 9, 8};
// Indexed by a design's colour count (2 to 8 in colourLists), giving q for picture 3623 + 8q, the
// second fixed element of that design's colour lists.
constexpr uint32_t kColourListQ[] = {0, 0, 3, 2, 0, 1, 4, 5, 6};
constexpr uint32_t kPlaces = 5;  // designs a page

// A design placed on the card: its segments, size class, pictures and colour codes.
struct Placed {
  std::vector<uint32_t> codes;
  // Index into LayoutJanome8000's classes vector; putParameters writes it plus 10.
  uint32_t sizeClass = 0;
  std::vector<uint8_t> picture;                  // 128 bytes
  std::vector<std::vector<uint8_t>> colourPictures;  // 72 bytes each, more than one colour only
};

// A design's extents rounded up to whole 5 mm steps; designs with equal classes share one E14
// list.
struct SizeClass {
  uint32_t width, height;  // mm, multiples of 5
  bool operator==(const SizeClass&) const = default;
};

struct Segment {
  bool inB = false;
  size_t at = 0, end = 0;  // image offsets of its first byte and of its end record
};

// Next free image offsets in stitch areas A and B, and every segment placed so far, in order; a
// segment's index here is its index in the four address tables.
struct Areas {
  size_t a = kJ8kAreaA, b = kJ8kAreaB;
  std::vector<Segment> segments;
};

// Image offsets of each part of the screen area. planScreen works them out from sizes alone before
// putScreen writes anything; putScreen fills in afterSizes and afterFixed.
struct ScreenPlan {
  size_t dir1 = 0, dir2 = 0, pages = 0, finalPage = 0, pictures = 0, colourPictures = 0, chips = 0, bmp = 0, end = 0;
  size_t afterSizes = 0, afterFixed = 0;
  std::array<size_t, 10> chipAt{};  // image offset of each digit chip copied, 0 when not used
};

// Tenths of a millimetre to millimetres, rounded up to a multiple of 5: 851 gives (851 + 49) / 50
// * 5 = 90, 850 gives 85, 0 gives 0.
uint32_t roundUpTo5mm(int32_t tenths) { return uint32_t((tenths + 49) / 50 * 5); }

// A 32 x 32 picture, 4 bytes a row, 128 bytes in all. Rows 1 and 30 are set from column 2 to 29,
// rows 2 to 29 only at columns 1 and 30, so the frame has cut corners; the stitches are drawn
// inside it.
BitPicture designPicture(const JanomeWalk& w) {
  BitPicture p = MakeBitPicture(32, 32);
  for (uint32_t y = 1; y <= 30; ++y) {
    const bool edge = y == 1 || y == 30;
    const uint8_t row[4] = {uint8_t(edge ? 0x3F : 0x40), uint8_t(edge ? 0xFF : 0), uint8_t(edge ? 0xFF : 0),
                            uint8_t(edge ? 0xFC : 0x02)};
    std::memcpy(p.bits.data() + 4 * y, row, 4);
  }
  DrawBitPicture(w.points, w.extents, w.records, {.margin = 6, .offset = 3, .divisor = 676}, &p);
  return p;
}

// A 24 x 24 picture (72 bytes) of the points of one colour only. It is drawn against the whole
// design's extents, so each colour keeps its place and scale from the full design.
BitPicture colourPicture(const JanomeWalk& w, uint32_t colour) {
  std::vector<BitPoint> points;
  for (size_t k = 0; k < w.points.size(); ++k)
    if (w.colourOf[k] == colour) points.push_back(w.points[k]);
  BitPicture p = MakeBitPicture(24, 24);
  DrawBitPicture(points, w.extents, w.records, {.margin = 2, .offset = 1, .divisor = 676}, &p);
  return p;
}

// The segments of a stream: each colour block ending with 80 10; zero records right after a
// colour change are left out.
std::vector<std::vector<uint8_t>> segmentsOf(const std::vector<uint8_t>& s) {
  // Records are two bytes, or four for an escape whose second byte is even and not the end code;
  // an escape with an odd second byte is a colour change. A change and the end both close the
  // current segment with its own end record, and nothing after the end is read.
  std::vector<std::vector<uint8_t>> out(1);
  // Set by a change and cleared by the next kept record, so a whole run of 00 00 records after a
  // change is dropped, not just the first one.
  bool afterChange = false;
  // A trailing odd byte is never read. A stream with no end record returns its last segment
  // without one.
  for (size_t i = 0; i + 2 <= s.size();) {
    const uint8_t b0 = s[i], b1 = s[i + 1];
    const size_t n = b0 == kJanEscape && !(b1 & 1) && b1 != kJanEndCode ? 4 : 2;
    if (b0 == kJanEscape && (b1 == kJanEndCode || (b1 & 1))) {
      out.back().insert(out.back().end(), {kJanEscape, kJanEndCode});
      if (b1 == kJanEndCode) return out;
      out.emplace_back();
      afterChange = true;
    } else if (!(afterChange && b0 == 0 && b1 == 0)) {
      out.back().insert(out.back().end(), s.begin() + long(i), s.begin() + long(std::min(i + n, s.size())));
      afterChange = false;
    }
    i += n;
  }
  return out;
}

// Places a segment in area A when it fits below the room left there, else in B.
bool place(const std::vector<uint8_t>& seg, ByteSpan& img, Areas* areas) {
  // The four address tables hold 256 entries each, and segments of both areas share them.
  if (areas->segments.size() >= kJ8kMaxSegments) return false;
  // Strict less-than: A is used only if the segment leaves at least one byte before the tables at
  // 64000. A segment that does not fit goes to B, even when a later, smaller one would still fit
  // in A.
  const bool inA = seg.size() < kJ8kAreaAEnd - areas->a;
  if (!inA && seg.size() >= kJ8kAreaBEnd - areas->b) return false;
  size_t& at = inA ? areas->a : areas->b;
  img.putBytes(at, seg.data(), seg.size());
  // end is the offset of the segment's own end record, two bytes before its last byte; the
  // decoder's Seg.end means the same.
  areas->segments.push_back({.inB = !inA, .at = at, .end = at + seg.size() - 2});
  at += seg.size();
  return true;
}

void putSegmentTables(ByteSpan& img, const Areas& areas) {
  // Each segment gets an entry in both banks' tables. The bank that holds it gets its offsets
  // within that 64 KB bank, taken modulo 65536. The other bank gets kJ8kEmptyA or kJ8kEmptyB
  // twice, start equal to end with the low 12 bits zero, which the decoder's placeholder test
  // skips.
  for (size_t k = 0; k < areas.segments.size(); ++k) {
    const Segment& s = areas.segments[k];
    const uint32_t bankStart = uint32_t(s.at % kJ8kBank), bankEnd = uint32_t(s.end % kJ8kBank);
    img.put16le(kJ8kStartsA + 2 * k, s.inB ? kJ8kEmptyA : bankStart);
    img.put16le(kJ8kEndsA + 2 * k, s.inB ? kJ8kEmptyA : bankEnd);
    img.put16le(kJ8kStartsB + 2 * k, s.inB ? bankStart : kJ8kEmptyB);
    img.put16le(kJ8kEndsB + 2 * k, s.inB ? bankEnd : kJ8kEmptyB);
  }
}

// One design: checks, pictures, the start moved and the segments placed.
int placeDesign(const SewDesign& d, ByteSpan& img, Areas* areas, std::vector<SizeClass>* classes, Placed* p,
                uint32_t* stitches) {
  // The checks run in this order, so a design that is both too large and on a full card reports
  // kMsgCardFull. No codes means no colour at all and is reported as kMsgNoPlainStart.
  if (d.codes.size() > kJ8kMaxColours) return kMsgTooManyColours;
  if (d.codes.empty()) return kMsgNoPlainStart;
  // Extents come from the stream as given; the moved stream is walked later only for its record
  // count.
  const JanomeWalk w = WalkJanomeStream(ByteView{d.stream.data(), d.stream.size()});
  std::vector<uint8_t> moved;
  if (!MoveStartToCorner(d.stream, &moved)) return kMsgNoPlainStart;
  // A quick refusal when the whole moved stream would fit in neither area's remaining room;
  // segments can still fail one by one below with kMsgNoRoom.
  if (moved.size() >= kJ8kAreaAEnd - areas->a && moved.size() >= kJ8kAreaBEnd - areas->b) return kMsgCardFull;
  const int32_t width = w.extents.maxx - w.extents.minx, height = w.extents.maxy - w.extents.miny;
  if (width > kJ8kMostWidth || height > kJ8kMostHeight) return kMsgTooLarge;
  const SizeClass c{roundUpTo5mm(width), roundUpTo5mm(height)};
  auto found = std::find(classes->begin(), classes->end(), c);
  // Taken before the push, so a new class gets the old count as its index, which is the index it
  // is pushed at.
  p->sizeClass = uint32_t(found - classes->begin());
  if (found == classes->end()) classes->push_back(c);
  p->codes = d.codes;
  p->picture = designPicture(w).bits;
  if (d.codes.size() > 1)
    for (uint32_t k = 0; k < d.codes.size(); ++k) p->colourPictures.push_back(colourPicture(w, k).bits);
  // Segments written before a failure stay in img; LayoutJanome8000 then returns at once without
  // writing any screen data.
  for (const std::vector<uint8_t>& seg : segmentsOf(moved))
    if (!place(seg, img, areas)) return kMsgNoRoom;
  *stitches += WalkJanomeStream(ByteView{moved.data(), moved.size()}).records + 4;
  return 0;
}

// ---- The screen area -----------------------------------------------------------------

ScreenList sizeList(const SizeClass& c) {
  // Digit pictures lie in "8000bmp.bin" at 576 plus 12 per digit, below kJ8kSmallPicture, so
  // putDirectory relocates them. For 85 mm the tens digit 8 gives 672 and the units digit 5 gives
  // 636; sizes stay under 100 mm, so two digits suffice.
  auto digit = [](uint32_t v) { return uint32_t(kJ8kDigitPictures + kJ8kDigitStep * (v % 10)); };
  return {0xDC06, {{8196, 3287, 17117}, {1282, 1597, 16967}, {3073, digit(c.height / 10), 17411},
                   {3073, digit(c.height), 17412}, {3073, digit(c.width / 10), 17951}, {3073, digit(c.width), 17952}}};
}

// The single 0 in kFirstDirectory expands to one list per size class, so the directory holds 39
// lists plus the class count.
std::vector<ScreenList> firstDirectory(const std::vector<SizeClass>& classes) {
  std::vector<ScreenList> out;
  for (int e : kFirstDirectory) {
    if (e != 0) out.push_back(fixedLists().at(e));
    else
      for (const SizeClass& c : classes) out.push_back(sizeList(c));
  }
  return out;
}

// The colour screen lists of a design with 2 to 8 colours (two lists from 5 colours on).
std::vector<ScreenList> colourLists(const Placed& p, const ScreenPlan& plan, size_t picturesAt) {
  const uint32_t c = uint32_t(p.codes.size());
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // Up to four colours give one list; more give the first four and the last four, which overlap
  // below eight colours (five colours: 0 to 3 and 1 to 4).
  if (c <= 4) ranges = {{0, c}};
  else ranges = {{0, 4}, {c - 4, c}};
  std::vector<ScreenList> out;
  for (auto [from, to] : ranges) {
    // Each list holds 2 fixed elements plus 4 per colour, so the header's low byte, 2 + 4c (at
    // most 18, 0x12), is its element count.
    ScreenList l{c <= 4 ? 0xDC02 + 4 * c : 0xDC12, {{8197, 3463, 17344}, {2049, 8 * kColourListQ[c] + 3623, 17738}}};
    // Colour numbers are "8000bmp.bin" pictures and get relocated; colour pictures and chips are
    // image offsets at or above 8736 and go out as they are.
    for (uint32_t j = from; j < to; ++j) l.elements.push_back({3073, uint32_t(kJ8kColourNumbers + kJ8kDigitStep * j), 16481 + 4 * j});
    for (uint32_t j = from; j < to; ++j)
      l.elements.push_back({6147, uint32_t(picturesAt + kJ8kColourPicture * j), 16870 + 4 * j});
    for (uint32_t j = from; j < to; ++j) {
      const uint32_t code = p.codes[j];
      // Codes from kJanomeCodes on get no chip picture; the decoder then finds no digit and keeps
      // the colour's position plus one as its code.
      const bool chip = code < kJanomeCodes;
      l.elements.push_back({kJ8kChipKind, chip ? uint32_t(plan.chipAt[code / 10]) : kJ8kNoPicture, kJ8kChipTensAt + kJ8kChipStep * j});
      l.elements.push_back({kJ8kChipKind, chip ? uint32_t(plan.chipAt[code % 10]) : kJ8kNoPicture, kJ8kChipUnitsAt + kJ8kChipStep * j});
    }
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<ScreenList> secondFixed() {
  std::vector<ScreenList> out;
  for (int e : kSecondDirectory) out.push_back(fixedLists().at(e));
  return out;
}

// Each list costs a 4-byte directory entry plus 6 bytes per element.
size_t directorySize(const std::vector<ScreenList>& lists) {
  size_t n = 0;
  for (const ScreenList& l : lists) n += 4 + 6 * l.elements.size();
  return n;
}

// Writes a directory and its lists at at; returns the offset after them. *marks (may be null)
// gets the offset after each list.
size_t putDirectory(ByteSpan& img, size_t at, const std::vector<ScreenList>& lists, size_t bmpAt,
                    std::vector<size_t>* marks = nullptr) {
  // The lists follow the directory directly, in directory order. Offsets are written as 16-bit
  // words, which hold them because the screen area ends by 24576.
  size_t list = at + 4 * lists.size();
  for (size_t k = 0; k < lists.size(); ++k) {
    const ScreenList& l = lists[k];
    img.put16le(at + 4 * k, l.header);
    img.put16le(at + 4 * k + 2, uint32_t(list));
    for (const Element& e : l.elements) {
      const bool small = l.relocated && e.picture < kJ8kSmallPicture;
      img.put16le(list, e.kind);
      img.put16le(list + 2, small ? uint32_t(e.picture + bmpAt) : e.picture);
      img.put16le(list + 4, e.position);
      list += 6;
    }
    if (marks) marks->push_back(list);
  }
  return list;
}

// Lays the screen parts one after another from 8736: first directory, second directory, page
// lists, final page, design pictures, colour pictures, used chips, "8000bmp.bin".
ScreenPlan planScreen(const std::vector<Placed>& placed, const std::vector<SizeClass>& classes, size_t bmpSize) {
  ScreenPlan plan;
  std::array<bool, 10> used{};
  size_t second = directorySize(secondFixed()), colourPictures = 0;
  for (const Placed& p : placed) {
    const size_t c = p.codes.size();
    // Matches colourLists: up to four colours, one list of 4 + 6(2 + 4c) = 24c + 16 bytes; more
    // colours, two lists of 112 bytes.
    if (c > 1) second += c <= 4 ? 24 * c + 16 : 224;
    colourPictures += p.colourPictures.size();
    for (uint32_t code : p.codes)
      if (code < kJanomeCodes) used[code / 10] = used[code % 10] = true;
  }
  const size_t f = placed.size(), pages = (f + kPlaces - 1) / kPlaces;
  plan.dir1 = kJ8kScreen;
  plan.dir2 = plan.dir1 + directorySize(firstDirectory(classes));
  plan.pages = plan.dir2 + second;
  // Each page is a 4-byte directory entry plus a list of 5 two-byte places, so 7 designs take 2 *
  // 4 + 2 * 10 = 28 bytes. The final page is a header, its list offset and one word per design.
  plan.finalPage = plan.pages + 4 * pages + 2 * kPlaces * pages;
  plan.pictures = plan.finalPage + 4 + 2 * f;
  plan.colourPictures = plan.pictures + kJ8kDesignPicture * f;
  plan.chips = plan.colourPictures + kJ8kColourPicture * colourPictures;
  // Only digits used by some code below kJanomeCodes get a chip, 24 bytes each, in digit order.
  size_t at = plan.chips;
  for (size_t d = 0; d < used.size(); ++d)
    if (used[d]) plan.chipAt[d] = at, at += kJ8kChip;
  plan.bmp = at;
  plan.end = at + bmpSize;
  return plan;
}

void putPages(ByteSpan& img, const ScreenPlan& plan, size_t designs) {
  const size_t pages = (designs + kPlaces - 1) / kPlaces;
  size_t list = plan.pages + 4 * pages;
  for (size_t k = 0; k < pages; ++k, list += 2 * kPlaces) {
    img.put16le(plan.pages + 4 * k, kJ8kPageHeader);
    img.put16le(plan.pages + 4 * k + 2, uint32_t(list));
    for (size_t place = 0; place < kPlaces; ++place) {
      const size_t d = kPlaces * k + place;
      // Each place holds the offset of the design's picture plus one. Places past the last design
      // on the last page get kJ8kEmptyPlace, which the decoder's designCount does not count.
      img.put16le(list + 2 * place, d < designs ? uint32_t(plan.pictures + kJ8kDesignPicture * d + 1) : kJ8kEmptyPlace);
    }
  }
  // The final page is one list that names every design, with no empty places.
  img.put16le(plan.finalPage, kJ8kPageHeader);
  img.put16le(plan.finalPage + 2, uint32_t(plan.finalPage + 4));
  for (size_t d = 0; d < designs; ++d) img.put16le(plan.finalPage + 4 + 2 * d, uint32_t(plan.pictures + kJ8kDesignPicture * d + 1));
}

void putScreen(ByteSpan& img, const std::vector<Placed>& placed, const std::vector<SizeClass>& classes,
               ByteView bmp, ScreenPlan* plan) {
  std::vector<size_t> marks;
  const std::vector<ScreenList> first = firstDirectory(classes);
  putDirectory(img, plan->dir1, first, plan->bmp, &marks);
  // kFirstDirectory has 19 lists before its 0, so with n size classes index 18 + n is the last
  // size list (E13 itself when n is 0).
  plan->afterSizes = marks[18 + classes.size()];  // the E14 lists follow E1 to E13
  // The last six directory entries are 20, 15, 4, 6, 9, 24, so index size - 6 is the third E20
  // after E23.
  plan->afterFixed = marks[first.size() - 6];  // after the last unrelocated E20
  std::vector<ScreenList> second = secondFixed();
  size_t pictures = plan->colourPictures;
  for (const Placed& p : placed) {
    // colourLists is built before pictures moves on, so its references point at this design's own
    // colour pictures. The pictures go out in design order from plan->colourPictures, as
    // planScreen counted them.
    if (p.codes.size() > 1)
      for (ScreenList& l : colourLists(p, *plan, pictures)) second.push_back(std::move(l));
    for (const std::vector<uint8_t>& cp : p.colourPictures) img.putBytes(pictures, cp.data(), cp.size()), pictures += cp.size();
  }
  putDirectory(img, plan->dir2, second, plan->bmp);
  putPages(img, *plan, placed.size());
  for (size_t d = 0; d < placed.size(); ++d)
    img.putBytes(plan->pictures + kJ8kDesignPicture * d, placed[d].picture.data(), kJ8kDesignPicture);
  for (uint32_t digit = 0; digit < 10; ++digit)
    if (plan->chipAt[digit]) img.putBytes(plan->chipAt[digit], Janome8000Chip(digit), kJ8kChip);
  img.putBytes(plan->bmp, bmp.data, bmp.size);
}

// Words 13 and 14 and their eight copies, each 16 words further on (up to 141 and 142); words 60
// and 92 for the second directory; then 124 and 140. None of these overlap. Word 0 is not written,
// so byte 8448, which the decoder reads to tell one-design-a-segment cards, comes from the ctrl
// copy.
void putPatchWords(ByteSpan& img, const ScreenPlan& plan) {
  auto word = [&](size_t w, size_t value) { img.put16le(kJ8kPatchWords + 2 * w, uint32_t(value)); };
  for (size_t k = 0; k < kJ8kPageWordCopies; ++k) {
    word(kJ8kWordPages + kJ8kWordPagesStep * k, plan.pages);
    word(kJ8kWordFinalPage + kJ8kWordPagesStep * k, plan.finalPage);
  }
  for (size_t w : kJ8kWordSecondDir) word(w, plan.dir2);
  word(kJ8kWordAfterSizes, plan.afterSizes);
  word(kJ8kWordAfterFixed, plan.afterFixed);
}

void putParameters(ByteSpan& img, const std::vector<Placed>& placed) {
  const size_t base = kJ8kParameters;
  // Only the first 300 bytes, the tables up to kJ8kParUsed, are cleared; the tables at 300, 522
  // and 822 keep what the image held wherever this function does not write them.
  fill(img, base, kJ8kClearedParameters, 0);
  // s counts the segments placed so far; t is the second-directory index of the next colour list,
  // starting after the nine fixed lists.
  uint32_t s = 0, t = 9;
  for (size_t i = 0; i < placed.size(); ++i) {
    auto put = [&](size_t table, uint32_t v) { img.put8(base + table + i, v); };
    const uint32_t c = uint32_t(placed[i].codes.size());
    put(kJ8kParUsed, 1);
    put(kJ8kParSizeClass, placed[i].sizeClass + 10);
    if (c < 2) {
      // One colour: 0xFF in the first and count tables, which the decoder's designSegments takes
      // as the sign to read the on-page tables.
      put(kJ8kParColourList, 0xFF), put(kJ8kParMulti, 0), put(kJ8kParCount, 0xFF), put(kJ8kParFirst, 0xFF);
      put(kJ8kParPageStart, 1), put(kJ8kParCountOnPage, 1), put(kJ8kParFirstOnPage, s);
      s += 1;
    } else {
      // Example with 1, 3 and 1 colours: first-on-page 0; then first 1, count 3, colour list 9;
      // then first-on-page 4. t advances as colourLists makes one or two lists.
      put(kJ8kParColourList, t), put(kJ8kParMulti, 1), put(kJ8kParCount, c), put(kJ8kParFirst, s);
      t += c <= 4 ? 1 : 2;
      s += c;
      const bool opensPage = i % kPlaces == 0;
      put(kJ8kParPageStart, opensPage), put(kJ8kParCountOnPage, opensPage ? c : 0);
      put(kJ8kParFirstOnPage, opensPage ? s : 0xFF);
    }
    if (c > 4) put(kJ8kParMany, 5), put(kJ8kParManyFlag, 1);
  }
  const size_t pages = (placed.size() + kPlaces - 1) / kPlaces;
  // Each page's design count: 7 designs give 5 and 2. Thirty designs take at most six pages, which
  // end before the page count at 306.
  for (size_t k = 0; k < pages; ++k)
    img.put8(base + kJ8kParPages + k, uint32_t(std::min<size_t>(kPlaces, placed.size() - kPlaces * k)));
  img.put8(base + kJ8kParPageCount, uint32_t(pages));
}

}  // namespace

bool MoveStartToCorner(const std::vector<uint8_t>& s, std::vector<uint8_t>* out) {
  // Starts from (250, 250) and adds bytes 2 and 3 of each leading four-byte escape record, then
  // the first plain record, with y's sign turned; the result is where the first stitch lies as
  // seen from the corner.
  constexpr int32_t kCorner = 250, kStep = 63;
  int32_t x = kCorner, y = kCorner;
  size_t i = 0;
  for (; i + 4 <= s.size() && s[i] == kJanEscape && !(s[i + 1] & 1) && s[i + 1] != kJanEndCode; i += 4)
    x += int8_t(s[i + 2]), y -= int8_t(s[i + 3]);
  // Fails when the stream ends, or meets a change or its end, before any plain record.
  if (i + 2 > s.size() || s[i] == kJanEscape) return false;
  x += int8_t(s[i]), y -= int8_t(s[i + 1]);
  i += 2;
  *out = {kJanEscape, kJanMoveCode, 0, 0};
  // Steps of 63 are taken only when an axis is 64 or more away. For x 260 and y 250, 260 / 63
  // gives 4 steps: x goes 197, 134, 71, 8 and y goes 187, 124, 61, then stays, because 61 is at
  // most 63. The plain record is (8, -61).
  const int32_t steps = std::abs(x) >= kStep + 1 || std::abs(y) >= kStep + 1 ? std::max(std::abs(x), std::abs(y)) / kStep : 0;
  auto toward = [](int32_t v) { return v > kStep ? kStep : v < -kStep ? -kStep : 0; };
  for (int32_t k = 0; k < steps; ++k) {
    const int32_t dx = toward(x), dy = toward(y);
    out->insert(out->end(), {kJanEscape, kJanMoveCode, uint8_t(int8_t(dx)), uint8_t(int8_t(-dy))});
    x -= dx, y -= dy;
  }
  out->insert(out->end(), {uint8_t(int8_t(x)), uint8_t(int8_t(-y))});
  // The rest of the stream after the first plain record is kept unchanged.
  out->insert(out->end(), s.begin() + long(i), s.end());
  return true;
}

Janome8000Result LayoutJanome8000(const std::vector<SewDesign>& designs, ByteView ctrl, ByteView bmp, ByteSpan img) {
  // ctrl may be longer than kJ8kCtrlSize; only its first 4640 bytes are copied.
  if (ctrl.size < kJ8kCtrlSize || img.size != kJ8kImage) return {.message = kMsgDataFile};
  if (designs.size() > kJ8kMaxDesigns) return {.message = kMsgTooManyDesigns, .failedDesign = kJ8kMaxDesigns};
  Janome8000Result r;
  Areas areas;
  std::vector<SizeClass> classes;
  std::vector<Placed> placed(designs.size());
  // Designs are placed in order. The first one that fails stops the layout, and its index comes
  // back with the message.
  for (size_t i = 0; i < designs.size(); ++i)
    if (int m = placeDesign(designs[i], img, &areas, &classes, &placed[i], &r.stitches))
      return {.message = m, .failedDesign = i};
  ScreenPlan plan = planScreen(placed, classes, bmp.size);
  // The screen fits only if it ends by 24576, where area A begins. This is checked before any
  // screen byte, ctrl copy or table is written.
  if (plan.end > kJ8kScreenEnd) return {.message = kMsgNoRoom};
  img.putBytes(kJ8kCtrlAt, ctrl.data, kJ8kCtrlFirst);
  img.putBytes(kJ8kCtrlSecondAt, ctrl.data + kJ8kCtrlFirst, kJ8kCtrlSize - kJ8kCtrlFirst);
  putScreen(img, placed, classes, bmp, &plan);
  // Comes after the ctrl copy because the patch words lie at 8448 to 8735, inside its first part,
  // and overwrite those bytes.
  putPatchWords(img, plan);
  putParameters(img, placed);
  putSegmentTables(img, areas);
  return r;
}

}  // namespace svx::cards
