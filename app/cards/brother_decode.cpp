// Decoding a Brother image of the 29F040 class into PEC files. The image comes from a card,
// so every pointer read from it is checked against the image before it is followed: an empty
// pointer takes the documented fallback, one that leaves the image stops the decode.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cards/brother_image.h"
#include "cards/card_bytes.h"
#include "cards/card_families.h"

namespace svx::cards {

const char* const kTextBadPatternPointers =
    "I refuse to crash; somebody gave me an:\n\ninvalid Pointer->PatternPointers";
const char* const kTextBadPatternPointer = "I refuse to crash; somebody gave me an:\n\ninvalid PatternPointer";
const char* const kTextBlankPatternPointer = "I refuse to crash; somebody gave me a:\n\nblank PatternPointer";
const char* const kTextBadCardPointer = "I refuse to crash; somebody gave me an:\n\ninvalid card pointer";

namespace {

constexpr uint8_t kOldCardLetter = 0x26;  // '&': cards that count their pattern pointers
constexpr uint32_t kNoCount = 0xFFFF;
constexpr uint8_t kPointerFlag = 0x40;    // set in the third byte of every card address
constexpr size_t kPecHeader = 512;
constexpr uint32_t kQuirkDesign = 23;
constexpr uint32_t kDefaultRowBytes = 6, kDefaultRows = 38;
constexpr size_t kMaxThumbSide = 255;

enum class Ptr { Ok, Empty, Bad };

// A card address read at off, checked against the image.
Ptr readPtr(ByteView v, size_t off, uint32_t* target) {
  uint32_t raw = 0;
  if (!v.u24le(off, &raw)) return Ptr::Bad;
  raw &= kAddrMask;
  if (raw == kAddrEmpty) return Ptr::Empty;
  if (raw >= v.size) return Ptr::Bad;
  *target = raw;
  return Ptr::Ok;
}

// Counts the entries of the pattern pointer table until one is empty or zero, or its target
// is empty.
uint32_t countPatternPointers(ByteView v) {
  uint32_t table = 0;
  if (readPtr(v, kParamBlock, &table) != Ptr::Ok) return 0;
  uint32_t n = 0;
  for (;; ++n) {
    uint32_t raw = 0, target = 0, behind = 0;
    if (!v.u24le(table + 3 * size_t(n), &raw) || raw == 0) break;
    if (readPtr(v, table + 3 * size_t(n), &target) != Ptr::Ok) break;
    if (!v.u24le(target, &behind) || (behind & kAddrMask) == kAddrEmpty) break;
  }
  return n;
}

const char* findDesignCount(ByteView v, uint32_t* n) {
  uint32_t a = 0;
  Ptr pa = readPtr(v, kCountRecordAddr, &a);
  if (pa == Ptr::Empty || v.at(kDecodeCardLetter) == kOldCardLetter) {
    *n = countPatternPointers(v);
    return nullptr;
  }
  if (pa == Ptr::Bad) return kTextBadCardPointer;
  uint32_t value = 0;
  if (a == kCountRecordAddr) {
    uint32_t a2 = 0;
    if (readPtr(v, kDecodeOldRecord, &a2) != Ptr::Ok || a2 < 12) return kTextBadCardPointer;
    if (!v.u16le(a2 - 6, &value)) return kTextBadCardPointer;
    if (value == kNoCount && !v.u16le(a2 - 12, &value)) return kTextBadCardPointer;
  } else {
    if (!v.u16le(a + 6, &value)) return kTextBadCardPointer;
    if (value == kNoCount && !v.u16le(a, &value)) return kTextBadCardPointer;
  }
  *n = value;
  return nullptr;
}

// The colour list must have no gap: a zero byte followed by a non-zero one.
const char* checkColourList(ByteView v, uint32_t n, int* result) {
  *result = 0;
  uint32_t r = 0, u = 0, list = 0, counts = 0;
  if (readPtr(v, kColourRecordAddr, &r) != Ptr::Ok) return nullptr;
  if (readPtr(v, r + 3, &u) != Ptr::Ok) return nullptr;
  Ptr pl = readPtr(v, r + 6, &list);
  if (pl == Ptr::Empty) return nullptr;
  if (pl == Ptr::Bad || readPtr(v, kParamColourCounts, &counts) != Ptr::Ok) return kTextBadCardPointer;
  uint64_t total = 0;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t start = 0, c = 0;
    if (!v.u16le(u + 2 * size_t(i), &start) || !v.u8(counts + size_t(i), &c)) return kTextBadCardPointer;
    if (i == 0 || start != previous) total += c + 1;
    previous = start;
  }
  const size_t end = total < v.size - list ? size_t(list + total) : v.size;
  bool gap = false;
  for (size_t i = list; i < end; ++i) {
    if (v.data[i] == 0) gap = true;
    else if (gap) {
      *result = 1;
      break;
    }
  }
  return nullptr;
}

// The cards whose colours the machine holds itself: keyed by the card letter at 272 and, when
// given, the byte at 249. Their colour lists are not known here, so they take 1, 2, 3, ...
struct KnownCard {
  uint8_t letter, key;
  const uint8_t* colours;
  size_t count;
};

const KnownCard kKnownCards[] = {
    {'A', '4', nullptr, 0}, {'B', 0, nullptr, 0}, {'C', 0, nullptr, 0}, {'A', '0', nullptr, 0},
    {'J', 0, nullptr, 0},   {'K', 0, nullptr, 0}, {'L', 0, nullptr, 0}, {'$', 0, nullptr, 0},
    {'M', 0, nullptr, 0},   {'N', 0, nullptr, 0}, {'O', 0, nullptr, 0}, {'P', 0, nullptr, 0},
    {'Q', 0, nullptr, 0},   {'S', 0, nullptr, 0}, {'U', 0, nullptr, 0}, {'Y', 0, nullptr, 0},
    {'Z', 0, nullptr, 0},   {0, 0, nullptr, 0},  // end mark
};

const KnownCard* findKnownCard(ByteView v) {
  for (const KnownCard* k = kKnownCards; k->letter; ++k)
    if (v.at(kDecodeCardLetter) == k->letter && (k->key == 0 || v.at(kDecodeCardKey) == k->key)) return k;
  return nullptr;
}

// Where the start table and the colour list of a card are.
const char* findColourTables(ByteView v, Ptr* pu, uint32_t* u, Ptr* pl, uint32_t* list) {
  uint32_t r = 0;
  *pu = *pl = Ptr::Empty;
  Ptr pr = readPtr(v, kColourRecordAddr, &r);
  if (pr == Ptr::Bad) return kTextBadCardPointer;
  if (pr == Ptr::Ok) {
    *pu = readPtr(v, r + 3, u);
    *pl = readPtr(v, r + 6, list);
  } else {
    uint32_t r2 = 0, x = 0;
    if (readPtr(v, kDecodeAltRecord, &r2) == Ptr::Ok && readPtr(v, r2 + 20, &x) == Ptr::Ok) {
      *pu = readPtr(v, x + 3, u);
      *pl = readPtr(v, x + 6, list);
    } else {
      uint32_t t1 = 0, t2 = 0;
      if (readPtr(v, kMenuT1Patch, &t1) == Ptr::Ok && readPtr(v, t1 + 3, &t2) == Ptr::Ok)
        *pu = readPtr(v, t2 + 3, u);
    }
  }
  if (*pu == Ptr::Bad || *pl == Ptr::Bad) return kTextBadCardPointer;
  return nullptr;
}

const char* designColours(ByteView v, uint32_t d, uint32_t c, std::vector<uint8_t>* out) {
  Ptr pu, pl;
  uint32_t u = 0, list = 0, start = 0;
  if (const char* e = findColourTables(v, &pu, &u, &pl, &list)) return e;
  if (pu == Ptr::Ok && !v.u16le(u + 2 * size_t(d), &start)) return kTextBadCardPointer;
  out->resize(c + 1);
  for (uint32_t i = 0; i <= c; ++i) (*out)[i] = uint8_t(i + 1);
  if (pl == Ptr::Ok) {
    if (!v.has(list + size_t(start), c + 1)) return kTextBadCardPointer;
    std::memcpy(out->data(), v.data + list + start, c + 1);
  } else if (const KnownCard* k = findKnownCard(v)) {
    for (uint32_t i = 0; i <= c && start + i < k->count; ++i) (*out)[i] = k->colours[start + i];
  }
  return nullptr;
}

// The thumbnail tables of the menu: format records, format indices, design thumbnails.
struct ThumbTables {
  Ptr formats = Ptr::Empty, indices = Ptr::Empty, thumbs = Ptr::Empty;
  uint32_t formatAt = 0, indexAt = 0, thumbAt = 0, count = 0;
};

const char* findThumbTables(ByteView v, ThumbTables* t) {
  uint32_t t4 = 0, holder = 0;
  Ptr p4 = readPtr(v, kMenuBlock, &t4);
  if (p4 == Ptr::Bad) return kTextBadCardPointer;
  if (p4 == Ptr::Empty) return nullptr;
  t->formats = readPtr(v, t4 + 18, &t->formatAt);
  t->indices = readPtr(v, t4 + 24, &t->indexAt);
  Ptr ph = readPtr(v, t4 + 21, &holder);
  if (ph == Ptr::Ok) t->thumbs = readPtr(v, holder, &t->thumbAt);
  if (t->formats == Ptr::Bad || t->indices == Ptr::Bad || ph == Ptr::Bad || t->thumbs == Ptr::Bad)
    return kTextBadCardPointer;
  if (t->thumbs == Ptr::Ok) {
    uint32_t raw = 0, target = 0;
    while (v.u24le(t->thumbAt + 3 * size_t(t->count), &raw) && raw != 0 &&
           readPtr(v, t->thumbAt + 3 * size_t(t->count), &target) == Ptr::Ok)
      ++t->count;
  }
  return nullptr;
}

// Row length and row count of design d's format record (6 and 38 when there is none).
void thumbFormat(ByteView v, const ThumbTables& t, uint32_t d, uint32_t* rowBytes, uint32_t* rows) {
  *rowBytes = kDefaultRowBytes;
  *rows = kDefaultRows;
  uint32_t index = 0;
  if (t.formats != Ptr::Ok || t.indices != Ptr::Ok || !v.u8(t.indexAt + size_t(d), &index)) return;
  const size_t rec = t.formatAt + 3 * size_t(index);
  if (v.has(rec, 2)) {
    *rowBytes = v.data[rec];
    *rows = v.data[rec + 1];
  }
}

// Appends design d's thumbnail: width = zero bytes before the first non-zero byte, height = 1
// + the first row from 1 whose first byte is zero. A thumbnail without width takes the
// format record's shape; everything is cut at the image end.
void appendThumbnail(ByteView v, const ThumbTables& t, uint32_t d, uint32_t n, std::vector<uint8_t>* out) {
  if (t.count == 0) return;
  const uint32_t entry = (t.count < n) ? d % t.count : d;
  uint32_t at = 0;
  if (readPtr(v, t.thumbAt + 3 * size_t(entry), &at) != Ptr::Ok) return;
  const size_t avail = v.size - at;
  size_t w = 0;
  while (w < avail && v.data[at + w] == 0) ++w;
  size_t h = 0;
  if (w == 0 || w == avail) {
    uint32_t rowBytes = 0, rows = 0;
    thumbFormat(v, t, d, &rowBytes, &rows);
    w = rowBytes;
    h = rows;
  } else {
    h = avail / w;
    for (size_t r = 1; r * w < avail; ++r)
      if (v.data[at + r * w] == 0) {
        h = r + 1;
        break;
      }
  }
  // Row length and rows are single bytes in a PEC header; a card that claims more is damaged.
  if (w > kMaxThumbSide) w = kMaxThumbSide;
  if (h > kMaxThumbSide) h = kMaxThumbSide;
  size_t bytes = w * h;
  if (bytes > avail) bytes = avail;
  out->insert(out->end(), v.data + at, v.data + at + bytes);
}

size_t fieldLength(uint8_t first) { return first >= 0x80 && first <= 0xFD ? 2 : 1; }

// The stitch walk of a record: the length n up to its end mark and the stitches.
bool walkStitches(ByteView v, size_t start, uint32_t d, size_t* n, uint32_t* stitches) {
  size_t len = 1, pos = start;
  uint32_t count = 0;
  for (;;) {
    if (pos >= v.size) return false;
    const uint8_t b0 = v.data[pos];
    const int b1 = pos + 1 < v.size ? v.data[pos + 1] : -1;
    if (b0 == 0xFF) break;
    if (b0 == 0x00 && b1 == 0xFF) {
      ++len;
      break;
    }
    if (b0 == 0xFE && b1 == 0xB0) {
      len += 3;
      pos += 3;
      continue;
    }
    size_t x = fieldLength(b0);
    if (d == kQuirkDesign && b0 == 0xA0 && b1 == 0x0A && v.at(pos + 2, 0xFF) == 0x00) x = 1;
    if (pos + x >= v.size) return false;
    const size_t y = fieldLength(v.data[pos + x]);
    len += x + y;
    pos += x + y;
    ++count;
  }
  *n = len;
  *stitches = count;
  return true;
}

}  // namespace

const char* OpenBrotherCard(ByteView image, BrotherCard* card) {
  *card = BrotherCard{};
  card->image = image;
  if (const char* e = findDesignCount(image, &card->designs)) return e;
  return checkColourList(image, card->designs, &card->colourCheck);
}

const char* BuildBrotherPec(const BrotherCard& card, uint32_t d, const BrotherDecodeOptions& opt,
                            std::vector<uint8_t>* pec, uint32_t* stitches) {
  const ByteView v = card.image;
  pec->clear();
  *stitches = 0;
  // The pattern pointer of the design comes first: without it there is nothing to write.
  uint32_t table = 0, raw = 0, e = 0, lead = 0;
  if (readPtr(v, kParamBlock, &table) != Ptr::Ok) return kTextBadPatternPointers;
  if (!v.u24le(table + 3 * size_t(d), &raw) || !(raw >> 16 & kPointerFlag)) return kTextBadPatternPointer;
  Ptr pe = readPtr(v, table + 3 * size_t(d), &e);
  if (pe == Ptr::Empty) return kTextBlankPatternPointer;
  if (pe == Ptr::Bad || !v.u16le(e + 2, &lead)) return kTextBadPatternPointer;

  uint32_t counts = 0, c = 0;
  if (readPtr(v, kParamColourCounts, &counts) != Ptr::Ok || !v.u8(counts + size_t(d), &c))
    return kTextBadCardPointer;
  std::vector<uint8_t> colours;
  if (const char* err = designColours(v, d, c, &colours)) return err;
  ThumbTables thumbs;
  if (const char* err = findThumbTables(v, &thumbs)) return err;
  uint32_t rowBytes = 0, rows = 0;
  thumbFormat(v, thumbs, d, &rowBytes, &rows);

  const bool ours = lead == 0;
  const size_t start = e + (ours ? 17 : 14), extra = ours ? 13 : 10;
  size_t n = 0;
  if (!walkStitches(v, start, d, &n, stitches)) return kTextBadPatternPointer;
  const size_t length = n + extra;
  if (!v.has(e + 4, length)) return kTextBadPatternPointer;

  pec->assign(8 + kPecHeader, ' ');
  std::memcpy(pec->data(), "#PEC0001", 8);
  uint8_t* h = pec->data() + 8;
  char label[32];
  int written = std::snprintf(label, sizeof label, "LA:Svx%05ld", long(opt.serial));
  std::memcpy(h, label, size_t(written) < 19 ? size_t(written) : 19);
  h[19] = 0x0D;
  h[32] = 0xFF;
  h[33] = 0x00;
  h[34] = uint8_t(rowBytes);
  h[35] = uint8_t(rows);
  h[48] = uint8_t(c);
  std::memcpy(h + 49, colours.data(), colours.size());
  const uint32_t blockLength = uint32_t(length + 7);
  const uint8_t blockHead[] = {0x00, 0x00, uint8_t(blockLength), uint8_t(blockLength >> 8),
                               uint8_t(blockLength >> 16), 0x31, uint8_t(ours ? 0xFF : 0x00)};
  pec->insert(pec->end(), blockHead, blockHead + sizeof blockHead);
  pec->insert(pec->end(), v.data + e + 4, v.data + e + 4 + length);
  appendThumbnail(v, thumbs, d, card.designs, pec);
  return nullptr;
}

// "brother_sewing" (any case) at 256, 368, 192 or 320.
int RecogniseBrother(ByteView image) {
  for (size_t at : {size_t(256), size_t(368), size_t(192), size_t(320)})
    if (image.equalsNoCase(at, "brother_sewing", 14)) return 0;
  return kNotThisFamily;
}

}  // namespace svx::cards
