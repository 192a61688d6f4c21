// The Happy card image: EPL designs re-laid into blocks with absolute addresses, colour entries
// and pictures turned a quarter. Layout and decode are pure functions over byte buffers; the
// procedures (happy_procs.cpp) bind them to the design list and the read folder. Numbers on the
// card are most significant byte first; an address is a 3-byte image offset.
//
//   0 "HAPPY" 0, 6 "OG" 0, 9 design count F, 10 + 6i directory entry (FA 01 for the first,
//   00 00 for the others; i + 1; block address), 10 + 6F 00 00 and the end address,
//   4096 the blocks.
// Block at B: 0 i + 1, 1 C, 2 a1, 4 a2, 6 a3, 8 a4 (16 bits each), 10 S (24 bits), 13 stream
//   address, 16 picture address, 19 five zero bytes, 24 C colour entries of 13 bytes (first
//   record address, picture address, 16-bit record count n, colour bytes 3 2 1, n div 6), the
//   C + 1 turned pictures of 504 bytes, the stream of 2S bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/bytes.h"

namespace svx::cards {

// The EPL design form (little-endian header of eight 32-bit fields).
constexpr size_t kEplHeader = 32, kEplColourEntry = 12, kEplPicture = 504;
constexpr size_t kEplRecords = 0, kEplColours = 4;  // fields 0 and 1
constexpr size_t kEplColourRecord = 4;
constexpr uint8_t kEplEndColour = 0x80, kEplEndLast = 0x81, kEplJump = 0x82;
constexpr uint32_t kPictureBig = 56, kPictureSmallHeight = 16;  // 56 x 56, then 56 x 16
constexpr size_t kPictureBigBytes = 392;

constexpr size_t kHappyCountAt = 9, kHappyDirectory = 10, kHappyEntry = 6, kHappyBlocks = 4096;
constexpr size_t kHappyBlockHeader = 24, kHappyColourEntry = 13;
constexpr uint32_t kHappyMaxDesigns = 255;  // the count and the directory index are one byte
constexpr int32_t kHappyReadIndex = 34;

// Image capacity by chip name ("Type", any case).
uint32_t HappyCapacity(const char* type);

// One EPL design as the layout takes it: its bytes checked and its colours walked.
struct EplDesign {
  ByteView bytes;
  uint32_t records = 0, colours = 0;  // S, C
  size_t pictures = 0, stream = 0;    // offsets in the EPL
  std::vector<uint32_t> counts;       // n of each colour (its records, the end record included)
};

// Checks an EPL image and walks its colours. 0, or 103: a header or a part outside the file,
// a colour walk that passes the stream, fewer colours than announced, or a record the card
// cannot hold (0x83, 0x84).
int ReadEplDesign(ByteView epl, EplDesign* out);

// The length of a design's block on the card (the EPL's length plus C - 8).
size_t HappyBlockLength(const EplDesign& d);

struct HappyLayoutResult {
  uint32_t cardSize = 0;
  uint32_t stitches = 0;
  size_t failedDesign = 0;  // the design message 104 names
};

// Lays out the image (the whole buffer, filled with 0xFF first). 0, or the message that
// refuses the list: 160 no designs, 125 more than 255, 104 a block passes the capacity.
int LayoutHappyImage(const std::vector<EplDesign>& designs, ByteSpan image, HappyLayoutResult* out);

// ---- Decoding ----

// 0 when the image is a Happy image, else kNotThisFamily.
int RecogniseHappy(ByteView image);

// Rebuilds the EPL design of directory entry i. False when its block, sizes, pictures or stream
// leave the image; nothing is allocated before they are checked.
bool DecodeHappyDesign(ByteView image, uint32_t i, std::vector<uint8_t>* epl, uint32_t* records);

// The number of directory entries (byte 9).
uint32_t HappyDesignCount(ByteView image);

}  // namespace svx::cards
