// The Janome 10000 card as the decoder reads it: a sector-based file system that is walked,
// not mounted. Directory records (a 32-byte long-name record, then the 8.3 record) are found
// by fixed tests; the sectors behind a record are its file, up to the sector that repeats the
// record (the closing copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace svx::cards {

constexpr size_t kJ10kSector = 512;
constexpr size_t kJ10kBlock = 0x10000;       // the first sector of every block holds no data
constexpr size_t kJ10kWalkStart = 0x10000;
constexpr size_t kJ10kWalkEnd = 0x100000;    // the walk covers the first megabyte
constexpr size_t kJ10kSignatureAt = 66051;   // "JANOME" and a zero byte, in reading order
constexpr size_t kJ10kSwappedSignatureAt = 66052;  // "NAMO" on a card stored word-swapped
constexpr size_t kJ10kRecord = 64;
constexpr size_t kJ10kLongName = 32;         // long-name record; its first byte is 'A'
constexpr size_t kJ10kShortName = 32, kJ10kShortNameLength = 8;
constexpr size_t kJ10kExtension = 40, kJ10kExtensionLength = 3;
constexpr size_t kJ10kEndMark = 60;          // 32-bit; not 0 ends the walk
constexpr size_t kJ10kHeaderStitches = 28;   // stitch count in a design's first sector
constexpr size_t kJ10kSkipAfterRecord = 3;   // sectors between a record and its data
constexpr uint32_t kJ10kMaxIndex = 23, kJ10kIndexFold = 8;
constexpr int32_t kJ10kReadIndex = 16;

struct Janome10000File {
  std::string name;       // the short name up to its first blank, as on the card
  std::string extension;  // the three extension characters
  bool design = false;    // extension "PTN"
  std::vector<uint8_t> bytes;
};

struct Janome10000Card {
  std::vector<Janome10000File> files;
  uint64_t stitches = 0;  // of the designs' headers, summed without wrapping
  uint32_t designs = 0;
};

// 0 for the Janome 10000 signature ("JANOME" at 66051 or "NAMO" at 66052), else kNotThisFamily.
int RecogniseJanome10000(ByteView image);

// True when the card is stored with the bytes of each 16-bit word exchanged: the text at
// 66051 is not "janome" (any case) closed by a zero byte.
bool Janome10000Swapped(ByteView image);

// Walks the image (at most its first megabyte; a shorter image ends the walk at its end) and
// collects the files in card order. The caller's image is never changed: a swapped card is
// walked in a copy.
void DecodeJanome10000(ByteView image, Janome10000Card* card);

}  // namespace svx::cards
