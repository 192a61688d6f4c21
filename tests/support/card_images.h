// Card images of the Janome 10000 and Singer XL families, laid out here from the card layouts
// (no compiler of ours writes them), for the decoder tests and the fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

namespace decoderimages {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), b.begin() + long(at)); }
inline void PutText(Bytes& b, size_t at, const std::string& t) { std::memcpy(b.data() + at, t.data(), t.size()); }
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put24be(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 16);
  b[at + 1] = uint8_t(v >> 8);
  b[at + 2] = uint8_t(v);
}

// ---- Janome 10000 ----

// A directory record: long-name record ('A' first), short name padded with blanks, extension,
// the 32-bit value at 60 (not 0: the end of the walk).
inline Bytes J10kRecord(const std::string& name, const std::string& ext, uint32_t endMark = 0) {
  Bytes r(64, 0);
  r[0] = 'A';
  PutText(r, 1, "long name");
  std::string shortName = name.substr(0, 8);
  shortName.resize(8, ' ');
  PutText(r, 32, shortName);
  PutText(r, 40, ext);
  for (int k = 0; k < 4; ++k) r[60 + size_t(k)] = uint8_t(endMark >> (8 * k));
  return r;
}

// A directory sector: the volume record, then the records.
inline void J10kDirectory(Bytes& image, size_t at, const std::vector<Bytes>& records) {
  std::fill(image.begin() + long(at), image.begin() + long(at + 512), 0);
  PutText(image, at, std::string("PC_LINK    0", 12));
  image[at + 12] = 0;
  for (size_t i = 0; i < records.size(); ++i) Put(image, at + 32 + 64 * i, records[i]);
}

// A data sector of a file: every byte `fill`; a design's first sector carries its stitch
// count at 28.
inline void J10kData(Bytes& image, size_t at, uint8_t fill, uint32_t stitches = 0) {
  std::fill(image.begin() + long(at), image.begin() + long(at + 512), fill);
  if (stitches)
    for (int k = 0; k < 4; ++k) image[at + 28 + size_t(k)] = uint8_t(stitches >> (8 * k));
}

struct J10kExpected {
  std::string name, ext;
  Bytes bytes;
};

// A megabyte card with two files: DESIGN1.PTN (a skip sector inside, 1234 stitches) and
// NOTES.INF (across the block boundary at 0x20000), each ended by its closing copy, then a
// record that ends the walk, and a file behind it that the walk never reaches.
inline Bytes J10kImage(std::vector<J10kExpected>* expected = nullptr) {
  Bytes image(0x100000, 0);
  PutText(image, 66051, std::string("JANOME\0", 7));
  const Bytes r1 = J10kRecord("DESIGN1", "PTN"), r2 = J10kRecord("NOTES", "INF");
  J10kDirectory(image, 0x10400, {});        // the volume record alone: index 1
  J10kDirectory(image, 0x10600, {r1});      // DESIGN1 at index 1; its data three sectors on
  J10kData(image, 0x10C00, 0x11, 1234);
  J10kData(image, 0x10E00, 0xF8);
  image[0x10E01] = image[0x10E02] = 0xFF;   // F8 FF FF: not file data
  J10kData(image, 0x11000, 0x12);
  J10kDirectory(image, 0x11200, {r1, r2});  // closes DESIGN1
  J10kDirectory(image, 0x1F800, {r1, r2});  // NOTES at index 2
  J10kData(image, 0x1FE00, 0x21);
  J10kData(image, 0x20000, 0x77);           // first sector of a block: never data
  J10kData(image, 0x20200, 0x22);
  J10kDirectory(image, 0x20400, {r1, r2});  // closes NOTES
  J10kDirectory(image, 0x20800, {r1, r2, J10kRecord("LAST", "PTN", 1)});
  J10kDirectory(image, 0x30200, {J10kRecord("NEVER", "PTN")});
  if (expected) {
    Bytes d1(512, 0x11), d2(512, 0x21);
    for (int k = 0; k < 4; ++k) d1[28 + size_t(k)] = uint8_t(1234 >> (8 * k));
    d1.insert(d1.end(), 512, 0x12);
    d2.insert(d2.end(), 512, 0x22);
    *expected = {{"DESIGN1", "PTN", d1}, {"NOTES", "INF", d2}};
  }
  return image;
}

// A card of one-sector files, one after the other (at most six: a directory sector holds the
// volume record and seven records): file i holds 512 bytes 0x30 + i.
inline Bytes J10kImageOf(const std::vector<Bytes>& records) {
  Bytes image(0x100000, 0);
  PutText(image, 66051, std::string("JANOME\0", 7));
  J10kDirectory(image, 0x10400, {});
  std::vector<Bytes> directory;
  size_t p = 0x10600;
  for (size_t i = 0; i < records.size(); ++i, p += 0xA00) {
    directory.push_back(records[i]);
    J10kDirectory(image, p, directory);
    J10kData(image, p + 0x600, uint8_t(0x30 + i));
    J10kDirectory(image, p + 0x800, directory);
  }
  return image;
}

inline Bytes WordSwapped(Bytes image) {
  for (size_t i = 0; i + 1 < image.size(); i += 2) std::swap(image[i], image[i + 1]);
  return image;
}

// ---- Singer XL ----

// A stitch stream: the opening record, stitches, a move, a colour change in its 4-byte form,
// the codes without movement, the end. Extents: x from -5 to 32, y from -16 to 10; 4 colours, 9 stitches.
inline Bytes XlStream(uint8_t seed = 0) {
  return {0x80, 0x7D, 0x0A, 0x05, uint8_t(0x05 + seed), 0x05, 0x80, 0x80, 0x10, 0xE6,
          0x80, 0x2A, 0x01, 0x01, 0x80, 0x90, 0x00, 0x00, 0x80, 0x2A,
          0x80, 0x91, 0xDB, 0x00, 0x80, 0x2A, 0x80, 0x94, 0x80, 0xFD};
}

struct XlDesign {
  Bytes row = Bytes(18, 100);  // the design's places; 100 marks an empty one
  Bytes counts;                // grouped: byte table (256 bytes)
};

// An XL100 card. lists: banked, two banks of N part indices; grouped, 16 lists, an empty one
// absent. Each part entry k gets streams from streams[k] (a, b; b 0 for none).
struct Xl100Spec {
  int layout = 2;
  std::vector<XlDesign> designs;
  std::vector<std::vector<uint16_t>> lists;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // part entry k: addresses of a and b
};

constexpr size_t kXlTable = 0x200, kXlRows = 0x300, kXlCounts = 0x1000, kXlLists = 0x600, kXlListData = 0x800;

inline Bytes Xl100Image(const Xl100Spec& s, size_t size = 0x20000) {
  Bytes image(size, 0xFF);
  PutText(image, 96, "BUG");
  image[99] = 1;
  image[64] = uint8_t(s.layout);
  Put16(image, 80, kXlTable);
  Put16(image, kXlTable, kXlTable + 0x10);
  image[kXlTable + 0x10] = uint8_t(s.designs.size());
  Put16(image, kXlTable + 2, kXlTable + 0x20);
  Put16(image, kXlTable + 4, kXlTable + 0x60);
  Put16(image, kXlTable + 6, kXlLists);
  for (size_t d = 0; d < s.designs.size(); ++d) {
    Put16(image, kXlTable + 0x20 + 2 * d, uint32_t(kXlRows + 18 * d));
    Put(image, kXlRows + 18 * d, s.designs[d].row);
    Put16(image, kXlTable + 0x60 + 2 * d, uint32_t(kXlCounts + 256 * d));
    Bytes counts = s.designs[d].counts;
    counts.resize(256, 0);
    Put(image, kXlCounts + 256 * d, counts);
  }
  const size_t slots = s.layout == 2 ? 2 : 16;
  for (size_t l = 0; l < slots; ++l) {
    const bool present = l < s.lists.size() && !s.lists[l].empty();
    const size_t data = kXlListData + 0x40 * l;
    Put16(image, kXlLists + 2 * l, present ? uint32_t(data) : 0);
    for (size_t d = 0; present && d < s.lists[l].size(); ++d) Put16(image, data + 2 * d, s.lists[l][d]);
  }
  for (size_t k = 0; k < s.entries.size(); ++k) {
    const size_t e = 0xB000 + 16 * k;
    std::fill(image.begin() + long(e), image.begin() + long(e + 16), 0);
    Put24be(image, e, s.entries[k].first);
    Put24be(image, e + 12, s.entries[k].second);
  }
  return image;
}

// ---- Huffman coding as the XL1000 stores streams ----

struct BitWriter {
  Bytes bytes;
  size_t bits = 0;
  void put(uint32_t bit) {
    if (bits % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= uint8_t(0x80 >> (bits % 8));
    ++bits;
  }
  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1);
  }
};

struct HuffNode {
  int16_t value = -1;
  std::unique_ptr<HuffNode> left, right;
};

// A Huffman tree over the bytes of data (at least two distinct values).
inline std::unique_ptr<HuffNode> HuffTree(const Bytes& data) {
  std::map<uint8_t, size_t> freq;
  for (uint8_t b : data) ++freq[b];
  using Item = std::pair<size_t, HuffNode*>;
  auto later = [](const Item& a, const Item& b) { return a.first > b.first; };
  std::priority_queue<Item, std::vector<Item>, decltype(later)> queue(later);
  for (auto [value, n] : freq) {
    auto* leaf = new HuffNode;
    leaf->value = value;
    queue.push({n, leaf});
  }
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    auto* node = new HuffNode;
    node->left.reset(a.second);
    node->right.reset(b.second);
    queue.push({a.first + b.first, node});
  }
  return std::unique_ptr<HuffNode>(queue.top().second);
}

// Preorder: 1 for a node with children, 0 and eight bits for a leaf. Codes: 0 left, 1 right.
inline void HuffWriteTree(const HuffNode& n, BitWriter& out, std::string path, std::map<uint8_t, std::string>* codes) {
  if (n.value >= 0) {
    out.put(0);
    out.put(uint32_t(n.value), 8);
    (*codes)[uint8_t(n.value)] = path;
    return;
  }
  out.put(1);
  HuffWriteTree(*n.left, out, path + "0", codes);
  HuffWriteTree(*n.right, out, path + "1", codes);
}

inline Bytes HuffEncode(const Bytes& data) {
  BitWriter out;
  std::map<uint8_t, std::string> codes;
  HuffWriteTree(*HuffTree(data), out, "", &codes);
  for (uint8_t b : data)
    for (char c : codes[b]) out.put(c == '1');
  return out.bytes;
}

// An XL1000 card whose directory entry i holds streams[i], plain or Huffman-coded; an entry
// with holds[i] false is counted but holds no design (its byte 4 is 0).
inline Bytes Xl1000Image(const std::vector<Bytes>& streams, bool coded, std::vector<bool> holds = {}) {
  holds.resize(streams.size(), true);
  Bytes image(0x28000, 0xFF);
  PutText(image, 96, "BUG");
  image[99] = 0;
  size_t at = 0x22000, e = 0x20004;
  for (size_t i = 0; i < streams.size(); ++i, e += 32) {
    std::fill(image.begin() + long(e), image.begin() + long(e + 32), 0);
    image[e + 3] = 1;
    image[e + 4] = holds[i] ? 1 : 0;
    const Bytes stored = coded ? HuffEncode(streams[i]) : streams[i];
    if (coded) {
      image[e] = 0xE9, image[e + 5] = 0xE8;
      Put24be(image, e + 16, uint32_t(at));
      Put24be(image, e + 20, uint32_t(streams[i].size()));
    } else {
      Put24be(image, e, uint32_t(at));
    }
    Put(image, at, stored);
    at += (stored.size() + 1) & ~size_t(1);
  }
  std::fill(image.begin() + long(e), image.begin() + long(e + 32), 0);
  Put24be(image, e + (coded ? 16 : 0), 0xFFFFFF);
  return image;
}

}  // namespace decoderimages
