// The byte-stream form of collections: big-endian helpers, the hex text, and the parser that
// checks a whole image before anything of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table_data.h"

namespace quib {

namespace dump {
// Image header.
constexpr uint32_t kLength = 0, kMarker = 2, kChecksum = 4, kHeaderSize = 6;
constexpr uint8_t kMarkerHigh = 0xCE, kMarkerLow = 0x00;
constexpr uint32_t kMaxImage = 65534, kMaxTag = 255;
// Table header inside an image (12 bytes).
constexpr uint32_t kTableMagic = 0, kTableSize = 2, kTableType = 4, kTableRows = 6, kTableCols = 8,
                   kTableSelection = 10, kTableHeaderSize = 12;
// Nested collection header inside an image: the first seven words of a collection block.
constexpr uint32_t kQuibHeaderSize = 14;
// A one-item table image: 6 header bytes, tag length, tag, record length, record header.
constexpr uint32_t kOneItemTagLength = 6, kOneItemTableBase = 16;
// Nesting deeper than the number of collections that can exist can't be loaded anyway.
constexpr int kMaxDepth = 254;
}  // namespace dump

// Bounds-checked big-endian reads; a read past the end fails and leaves ok false.
struct BeReader {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;
  bool ok = true;
  bool has(size_t k) const { return ok && k <= n - pos; }
  uint16_t u16() {
    if (!has(2)) { ok = false; return 0; }
    uint16_t v = uint16_t(p[pos] << 8 | p[pos + 1]);
    pos += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t hi = u16();
    return hi << 16 | u16();
  }
  const uint8_t* bytes(size_t k) {
    if (!has(k)) { ok = false; return nullptr; }
    const uint8_t* at = p + pos;
    pos += k;
    return at;
  }
};

// Big-endian writes onto a growing image.
struct BeWriter {
  std::vector<uint8_t> out;
  void u16(uint16_t v) { out.push_back(uint8_t(v >> 8)); out.push_back(uint8_t(v)); }
  void u32(uint32_t v) { u16(uint16_t(v >> 16)); u16(uint16_t(v)); }
  void bytes(const void* data, size_t k) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    out.insert(out.end(), b, b + k);
  }
  void patch16(size_t at, uint16_t v) { out[at] = uint8_t(v >> 8); out[at + 1] = uint8_t(v); }
};

// One entry of an image, checked. Pointers point into the parsed image.
struct ImageEntry {
  std::string_view tag;
  uint16_t type = 0;
  const uint8_t* body = nullptr;  // types 1, 6, 7: the data bytes
  uint32_t bodyLength = 0;
  uint32_t value = 0;             // types 4, 5 (host order)
  TableImage table;               // type 2
  std::vector<ImageEntry> children;  // type 3
};

// Sum of the bytes from offset 6 to the end, modulo 65,536.
uint16_t imageChecksum(const uint8_t* image, size_t length);
// Fills the header words (length, marker, checksum) of a finished image.
void finishImage(std::vector<uint8_t>* image);

// Checks the whole image (header, checksum, every entry and table) and lists its entries.
bool parseImage(const uint8_t* image, size_t length, std::vector<ImageEntry>* entries);
// Checks a table image: its header and exactly the announced texts.
bool parseTableImage(const uint8_t* p, size_t n, TableImage* out);
// The table of a one-item table image (header words and checksum are not required).
bool parseOneItemTable(const uint8_t* image, size_t length, TableImage* out);

// Hex text: each byte as two characters, low nibble first.
std::string toHex(const uint8_t* bytes, size_t n);
void writeHex(const uint8_t* bytes, size_t n, char* out);
bool fromHex(const char* text, size_t length, std::vector<uint8_t>* out);

}  // namespace quib
