// The Janome stitch stream as the Janome card families carry it, and the JEF and SEW files
// their decoders write. A stream is a run of 2-byte records: (dx, dy) as signed bytes with y
// counted upward; 80 nn with nn odd changes colour; 80 10 ends the stream; any other 80 nn is
// followed by a move (dx, dy) in the next two bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "design/bit_picture.h"
#include "plat/bytes.h"

namespace svx::cards {

constexpr uint8_t kJanEscape = 0x80;
constexpr uint8_t kJanEndCode = 0x10;
constexpr uint8_t kJanMoveCode = 0x02;
constexpr uint8_t kJanChangeCode = 0x01;
constexpr size_t kSewHeader = 7544;      // colour count, codes from 2, block counts from 50
constexpr size_t kSewCodesAt = 2, kSewCountsAt = 50;
constexpr size_t kJefColoursAt = 116;    // a JEF header is 116 + 8 x colours bytes
constexpr uint32_t kJanomeCodes = 80;    // colour codes 0 to 79

// What a walk of a stream found. Points are the needle positions of the plain records, in
// tenths of a millimetre with y growing downward (the drawing y is -dy).
struct JanomeWalk {
  std::vector<BitPoint> points;
  std::vector<uint32_t> colourOf;  // the colour block of each point
  PictureExtents extents;          // of every position the stream reaches, the start included
  uint32_t records = 0;            // a plain record counts 1, a change or move 2, the end 1
  uint32_t colours = 1;            // colour blocks
  std::vector<uint32_t> blockCounts;  // per block: plain records 1, moves 2 (what SEW headers hold)
  size_t length = 0;               // bytes up to and including the end record
  bool ended = false;              // an end record was found inside the bytes
};

// Walks a stream up to its end record or the end of the bytes, whichever comes first.
JanomeWalk WalkJanomeStream(ByteView stream);

// A design in SEW form: its colour codes and its stream (ending with 80 10).
struct SewDesign {
  std::vector<uint32_t> codes;
  std::vector<uint8_t> stream;
};

// A SEW file read into SEW form: the codes of its header and its stream up to the end record.
// False when the header is short, holds more codes than it has room for, or the stream has no
// end record in the file.
bool ReadSewFile(ByteView file, SewDesign* out);

// The SEW file of a design: the 7,544-byte header (colour count, codes, the counts of its
// colour blocks as given) and the stream.
std::vector<uint8_t> SewFile(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& blockCounts,
                             ByteView stream);

// The JEF header the card decoders write: stitch offset, 10, the local date and time, colour
// and record counts, FF over 68..83, the codes and a 13 per colour.
std::vector<uint8_t> DecodedJefHeader(const std::vector<uint32_t>& codes, uint32_t records);

// A card address pair of the Janome 9000 family: x & 0xFF, then (x >> 8) | 0xF000.
constexpr uint32_t kPairMark = 0xF000;
bool PutAddressPair(ByteSpan& image, size_t at, uint32_t target);
// The position a pair names: false for a pair without the mark in both halves' high nibble
// of the second value, for the empty pair (0xAAAA, 0x0AAA), or outside the image.
bool GetAddressPair(ByteView image, size_t at, uint32_t* target);

}  // namespace svx::cards
