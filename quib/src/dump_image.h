// The byte-stream form of collections: its layout (big-endian words), the hex text, and the
// parser that checks a whole image before anything of it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/bytes.h"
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
