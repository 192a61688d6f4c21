// The Singer XL100 and XL1000 cards as the decoders read them. Both hold stitch streams of the
// EMD kind: the XL100 reaches them through small offset tables (16-bit, little-endian) and part
// entries, the XL1000 through a directory whose streams may be Huffman-coded. Every offset and
// index read from a card is checked against the image before it is followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace svx::cards {

constexpr size_t kXlSignatureAt = 96;     // "BUG"
constexpr size_t kXlModelAt = 99;         // not 0: XL100; 0: XL1000
constexpr size_t kXlLayoutAt = 64;        // XL100: 1 grouped, 2 banked
constexpr size_t kXlTableAt = 80;         // XL100: offset of the table block
constexpr size_t kXlPartEntries = 0xB000, kXlPartEntrySize = 16;
constexpr size_t kXlStreamA = 0, kXlStreamB = 12;   // 24-bit big-endian card addresses
constexpr size_t kXlRowSize = 18;
constexpr uint8_t kXlEmptyPlace = 100;    // "d" in a design row
constexpr size_t kXlDirectory = 0x20004, kXlDirEntrySize = 32;
constexpr uint32_t kXlDirEnd = 0xFFFFFF;
constexpr uint8_t kXlCodedMark = 0xE9, kXlCodedMark2 = 0xE8;
constexpr int32_t kXlReadIndex = 36;
// A card that announces more streams, or more bytes of them, than this is read up to here, with
// a message: enough for any card a machine fills (the largest chip holds 4 MB), and a bound on
// what a damaged table that names one stream over and over can make us write.
constexpr uint32_t kXlMaxStreams = 1000;
constexpr uint64_t kXlMaxBytes = 64u << 20;

enum : int { kXlGrouped = 1, kXlBanked = 2 };

// The "BUG" mark at 96; byte 99 tells the machines apart. 0 for a card of the machine, else kNotThisFamily.
int RecogniseXL100(ByteView image);   // byte 99 not 0
int RecogniseXL1000(ByteView image);  // byte 99 is 0

// ---- Streams ----

// What the scan of a stream finds: extents, colours (1 + colour changes) and stitches.
struct XlScan {
  uint32_t width = 0, height = 0;
  uint32_t colours = 1;
  uint32_t stitches = 0;
};

// Length of the stream at start, up to and including the first word 80 FD (words counted from
// the start); 0 when the image ends before it.
size_t XlStreamLength(ByteView image, size_t start);

// Scans the records of a stream (ends at 80 FD or at the stream's end).
XlScan ScanXlStream(ByteView stream);

// Decodes the Huffman-coded stream at `at` into `length` bytes. False when the tree breaks its
// bounds (more than 256 leaves, a code over 31 bits, a single leaf), the bits run out inside
// the image, or the length is more than the remaining bits can code.
bool DecodeXlHuffman(ByteView image, size_t at, uint32_t length, std::vector<uint8_t>* out);

// ---- XL100 ----

// One design of one bank or list: its parts are the entries from part index `first` on.
struct Xl100Design {
  uint32_t design = 0;     // d, from 0
  uint32_t list = 0;       // bank (banked) or list 8g + i (grouped)
  uint32_t first = 0;      // part index k
  uint32_t parts = 0;      // P(d)
};

struct Xl100Card {
  int layout = 0;
  std::vector<Xl100Design> designs;  // in walk order
};

// The walk of an XL100 card. Null, or the reason nothing can be decoded.
const char* PlanXl100(ByteView image, Xl100Card* card);

// The stream addresses of part p of a design: a, and b (0 when the part has none). False when
// the entry lies outside the image.
bool Xl100PartStreams(ByteView image, const Xl100Design& d, uint32_t p, uint32_t* a, uint32_t* b);

// The "set.log" line of a grouped design.
std::string Xl100LogLine(const Xl100Design& d);

// ---- XL1000 ----

struct Xl1000Entry {
  uint32_t number = 0;        // from 1
  bool holdsDesign = false;   // bytes 3 and 4 both not 0
  uint32_t address = 0;
  uint32_t decodedLength = 0; // coded form
};

struct Xl1000Card {
  bool coded = false;
  std::vector<Xl1000Entry> entries;  // the counted entries ("nPats")
};

void ReadXl1000Directory(ByteView image, Xl1000Card* card);

// The stream of an entry: a copy of the plain stream, or the decoded one. False when it
// cannot be read (no end, outside the image, a broken code).
bool Xl1000Stream(ByteView image, const Xl1000Card& card, const Xl1000Entry& e, std::vector<uint8_t>* out);

}  // namespace svx::cards
