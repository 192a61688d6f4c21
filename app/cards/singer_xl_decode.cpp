// Decoding Singer XL100 and XL1000 card images: the XL100 offset tables and part entries, the
// XL1000 directory, the stream scan and the Huffman-coded streams. Pure functions over the
// image; the procedures write what they return.
#include <algorithm>
#include <cstdio>

#include "cards/card_families.h"
#include "cards/singer_xl_image.h"

namespace svx::cards {
namespace {

constexpr uint8_t kEscape = 0x80;
constexpr uint8_t kMove = 0x80, kChange = 0x2A, kEnd = 0xFD;
constexpr uint32_t kMaxLeaves = 256, kMaxCodeBits = 31;
constexpr size_t kGroupStride = 16;   // grouped layout: eight 16-bit list offsets a group
constexpr uint32_t kGroups = 2, kListsPerGroup = 8, kBanks = 2;
constexpr size_t kLengthAt = 20, kCodedAddressAt = 16;
constexpr size_t kHoldsA = 3, kHoldsB = 4, kCodedMarkAt = 5;

bool u24be(ByteView v, size_t off, uint32_t* out) {
  if (!v.has(off, 3)) return false;
  *out = uint32_t(v.data[off]) << 16 | uint32_t(v.data[off + 1]) << 8 | v.data[off + 2];
  return true;
}

// ---- Part counts ----

// P(d) of the banked layout: the largest place of the row other than 100, plus one (a byte).
uint32_t bankedParts(const uint8_t* row) {
  uint32_t largest = 0;
  for (size_t i = 0; i < kXlRowSize; ++i)
    if (row[i] != kXlEmptyPlace) largest = std::max<uint32_t>(largest, row[i]);
  return (largest + 1) & 0xFF;
}

// P(d) of the grouped layout: the design's byte table summed over the places of its row.
bool groupedParts(ByteView v, const uint8_t* row, size_t table, uint32_t* parts) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kXlRowSize; ++i) {
    if (row[i] == kXlEmptyPlace) continue;
    uint32_t count = 0;
    if (!v.u8(table + row[i], &count)) return false;
    sum += count;
  }
  *parts = sum & 0xFF;
  return true;
}

struct Tables {
  uint32_t n = 0, rows = 0, counts = 0, lists = 0;
};

bool partCount(ByteView v, int layout, const Tables& t, uint32_t d, uint32_t* parts) {
  uint32_t row = 0;
  if (!v.u16le(t.rows + 2 * size_t(d), &row) || !v.has(row, kXlRowSize)) return false;
  if (layout == kXlBanked) {
    *parts = bankedParts(v.data + row);
    return true;
  }
  uint32_t table = 0;
  return v.u16le(t.counts + 2 * size_t(d), &table) && groupedParts(v, v.data + row, table, parts);
}

// The designs of one part list (a bank or a grouped list) at offset `list`.
void walkList(ByteView v, const Tables& t, const std::vector<int64_t>& parts, size_t list, uint32_t number,
              bool keepZero, Xl100Card* card) {
  for (uint32_t d = 0; d < t.n; ++d) {
    uint32_t k = 0;
    if (parts[d] < 0 || !v.u16le(list + 2 * size_t(d), &k)) continue;
    if (k == 0 && !keepZero) continue;
    card->designs.push_back({.design = d, .list = number, .first = k, .parts = uint32_t(parts[d])});
  }
}

// ---- Huffman ----

struct BitReader {
  ByteView v;
  size_t bit = 0;
  bool next(uint32_t* b) {
    if (bit / 8 >= v.size) return false;
    *b = (v.data[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    return true;
  }
  size_t left() const { return v.size * 8 - bit; }
};

struct Node {
  int32_t child[2] = {-1, -1};
  int32_t value = -1;  // a leaf's byte
};

// Puts the leaf of a code into the trie; false when the code passes another leaf.
bool insertLeaf(std::vector<Node>* trie, uint32_t code, uint32_t length, uint8_t value) {
  size_t at = 0;
  for (uint32_t i = length; i-- > 0;) {
    if ((*trie)[at].value >= 0) return false;
    const uint32_t b = (code >> i) & 1;
    if ((*trie)[at].child[b] < 0) {
      (*trie)[at].child[b] = int32_t(trie->size());
      trie->push_back(Node{});
    }
    at = size_t((*trie)[at].child[b]);
  }
  if ((*trie)[at].value >= 0 || (*trie)[at].child[0] >= 0 || (*trie)[at].child[1] >= 0) return false;
  (*trie)[at].value = value;
  return true;
}

// Reads the preorder tree; the codes go into the trie. minLength is the shortest code.
bool readTree(BitReader& in, std::vector<Node>* trie, uint32_t* minLength) {
  trie->assign(1, Node{});
  uint32_t code = 0, length = 0, leaves = 0;
  *minLength = kMaxCodeBits;
  for (;;) {
    if (leaves > 0) {  // the next code: one more, its trailing zeros dropped
      ++code;
      while (length > 0 && !(code & 1)) code >>= 1, --length;
    }
    uint32_t ones = 0, b = 0;
    for (;;) {
      if (!in.next(&b)) return false;
      if (!b) break;
      if (length + ++ones > kMaxCodeBits) return false;
    }
    code <<= ones;
    length += ones;
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if (!in.next(&b)) return false;
      value = value << 1 | b;
    }
    // An empty code (a tree of one leaf) cannot tell where one byte ends and the next begins;
    // such a stream is refused.
    if (length == 0 || !insertLeaf(trie, code, length, uint8_t(value))) return false;
    *minLength = std::min(*minLength, length);
    ++leaves;
    if (code == (uint32_t(1) << length) - 1) return true;  // the all-ones code closes the tree
    if (leaves == kMaxLeaves) return false;
  }
}

}  // namespace

int RecogniseXL100(ByteView image) {
  return image.equals(kXlSignatureAt, "BUG", 3) && image.at(kXlModelAt) != 0 ? 0 : kNotThisFamily;
}

int RecogniseXL1000(ByteView image) {
  const bool mark = image.equals(kXlSignatureAt, "BUG", 3) && image.has(kXlModelAt, 1);
  return mark && image.data[kXlModelAt] == 0 ? 0 : kNotThisFamily;
}

size_t XlStreamLength(ByteView image, size_t start) {
  for (size_t at = start; image.has(at, 2); at += 2)
    if (image.data[at] == kEscape && image.data[at + 1] == kEnd) return at + 2 - start;
  return 0;
}

XlScan ScanXlStream(ByteView s) {
  int64_t x = 0, y = 0, lo[2] = {0, 0}, hi[2] = {0, 0};
  uint64_t stitches = 0, colours = 1;
  auto move = [&](size_t at) {
    x += int8_t(s.data[at]);
    y += int8_t(s.data[at + 1]);
  };
  for (size_t i = 0; s.has(i, 2);) {
    const uint8_t b0 = s.data[i], b1 = s.data[i + 1];
    i += 2;
    if (b0 != kEscape) {
      move(i - 2);
      ++stitches;
    } else if (b1 == kMove) {
      if (!s.has(i, 2)) break;
      move(i);
      i += 2;
      ++stitches;
    } else if (b1 == kChange) {
      ++stitches, ++colours;
      if (s.has(i, 2) && s.data[i] != kEscape) {  // the 4-byte form: a stitch with the change
        move(i);
        i += 2;
        ++stitches;
      }
    } else if (b1 == kEnd) {
      break;
    }  // the opening record, the codes without movement and unknown codes are stepped over
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  }
  auto clamp32 = [](uint64_t v) { return uint32_t(std::min<uint64_t>(v, UINT32_MAX)); };
  return XlScan{.width = clamp32(uint64_t(hi[0] - lo[0])), .height = clamp32(uint64_t(hi[1] - lo[1])),
                .colours = clamp32(colours), .stitches = clamp32(stitches)};
}

bool DecodeXlHuffman(ByteView image, size_t at, uint32_t length, std::vector<uint8_t>* out) {
  out->clear();
  if (at >= image.size) return false;
  BitReader in{ByteView{image.data + at, image.size - at}};
  std::vector<Node> trie;
  uint32_t minLength = 0;
  if (!readTree(in, &trie, &minLength)) return false;
  // Every byte costs at least the shortest code: a length the remaining bits cannot hold is
  // refused before anything is allocated for it.
  if (length > in.left() / minLength) return false;
  out->reserve(length);
  size_t node = 0;
  while (out->size() < length) {
    uint32_t b = 0;
    if (!in.next(&b)) return false;
    const int32_t next = trie[node].child[b];
    if (next < 0) return false;  // a code the tree does not hold
    node = size_t(next);
    if (trie[node].value >= 0) {
      out->push_back(uint8_t(trie[node].value));
      node = 0;
    }
  }
  return true;
}

const char* PlanXl100(ByteView v, Xl100Card* card) {
  *card = Xl100Card{};
  const uint32_t layout = v.at(kXlLayoutAt);
  if (layout != kXlGrouped && layout != kXlBanked) return "The card's layout is not one this version reads.";
  card->layout = int(layout);
  Tables t;
  uint32_t table = 0, countAt = 0;
  if (!v.u16le(kXlTableAt, &table) || !v.u16le(table, &countAt) || !v.u8(countAt, &t.n) ||
      !v.u16le(table + 2, &t.rows) || !v.u16le(table + 4, &t.counts) || !v.u16le(table + 6, &t.lists))
    return "The card's design table lies outside the image.";
  std::vector<int64_t> parts(t.n, -1);  // -1: a design whose row or byte table is unreadable
  for (uint32_t d = 0; d < t.n; ++d) {
    uint32_t p = 0;
    if (partCount(v, card->layout, t, d, &p)) parts[d] = p;
  }
  const uint32_t lists = layout == kXlBanked ? kBanks : kGroups * kListsPerGroup;
  for (uint32_t l = 0; l < lists; ++l) {
    const size_t at = layout == kXlBanked ? t.lists + 2 * size_t(l)
                                          : t.lists + kGroupStride * (l / kListsPerGroup) + 2 * (l % kListsPerGroup);
    uint32_t list = 0;
    if (!v.u16le(at, &list) || list == 0) continue;  // an absent list
    // Index 0 names a design only in the first list; elsewhere it marks an empty place.
    walkList(v, t, parts, list, l, l == 0, card);
  }
  return nullptr;
}

bool Xl100PartStreams(ByteView image, const Xl100Design& d, uint32_t p, uint32_t* a, uint32_t* b) {
  const size_t entry = kXlPartEntries + kXlPartEntrySize * (size_t(d.first) + p);
  return u24be(image, entry + kXlStreamA, a) && u24be(image, entry + kXlStreamB, b);
}

std::string Xl100LogLine(const Xl100Design& d) {
  char line[48];
  std::snprintf(line, sizeof line, "%02d:%02d %04X,%02X\n", int(d.design), int(d.list), unsigned(16 * d.first),
                unsigned(d.parts));
  return line;
}

void ReadXl1000Directory(ByteView v, Xl1000Card* card) {
  *card = Xl1000Card{};
  card->coded = v.at(kXlDirectory) == kXlCodedMark;
  for (size_t e = kXlDirectory; v.has(e, kXlDirEntrySize); e += kXlDirEntrySize) {
    const uint8_t* b = v.data + e;
    Xl1000Entry entry;
    u24be(v, e + (card->coded ? kCodedAddressAt : 0), &entry.address);
    if (entry.address == kXlDirEnd) break;
    const bool passes = card->coded ? b[0] == kXlCodedMark && b[kCodedMarkAt] == kXlCodedMark2
                                    : b[kHoldsA] != 0 || b[kHoldsB] != 0;
    if (!passes) break;
    entry.number = uint32_t(card->entries.size() + 1);
    entry.holdsDesign = b[kHoldsA] != 0 && b[kHoldsB] != 0;
    if (card->coded) u24be(v, e + kLengthAt, &entry.decodedLength);
    card->entries.push_back(entry);
  }
}

bool Xl1000Stream(ByteView image, const Xl1000Card& card, const Xl1000Entry& e, std::vector<uint8_t>* out) {
  if (card.coded) return DecodeXlHuffman(image, e.address, e.decodedLength, out);
  const size_t length = XlStreamLength(image, e.address);
  if (length == 0) return false;
  out->assign(image.data + e.address, image.data + e.address + length);
  return true;
}

}  // namespace svx::cards
