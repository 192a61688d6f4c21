// Designs as card compilers take them: measured from a prepared PES image, with the pieces
// each card layout copies (colour list, thumbnails, stitch record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace svx::cards {

constexpr size_t kThumb = 228;            // one thumbnail: 6 bytes x 38 rows
constexpr uint32_t kMinStitchBlock = 20;  // G below this holds no stitch byte
constexpr size_t kRecordSkip = 7;         // a stitch record keeps bytes 7.. of the stitch block
constexpr size_t kRecordLead = 4;         // ... behind four zero bytes
constexpr size_t kRecordFirstStitch = 17; // the counted stitches start here in a record

// Message numbers of the compilers.
enum CompileMessage : int {
  kMsgCannotOpen = 101,
  kMsgNotRecognised = 103,
  kMsgCardFull = 104,
  kMsgTooManyDesigns = 125,
  kMsgBadColourCount = 129,
  kMsgNoDesigns = 160,
};

struct CardDesign {
  std::string path;          // the file the design was read from
  uint32_t index = 0;        // the design's index within that file
  uint32_t changes = 0;      // C: colour blocks less one (byte 48)
  std::vector<uint8_t> colours;       // C + 1 colour indices
  uint32_t stitchBlock = 0;  // G: length of the PEC stitch block
  std::vector<uint8_t> record;        // the stitch record: 4 zero bytes, then bytes 7..G-1
  std::vector<uint8_t> thumb;         // the design outline thumbnail
  std::vector<uint8_t> colourThumbs;  // (C + 1) colour thumbnails
  uint32_t stitches = 0;     // stitches of the record, counted as the card size report counts
};

// True when a PES image's header version is one that holds a design count at offset 12.
bool PesHasDesignCount(ByteView file);

// The "PicTable" row of a design: path, a comma, the index.
std::string PicTableRow(const CardDesign& d);

// Measures every design of a PES image. Appends them to out and returns 0, or the message
// that refuses the file: 103 (not a usable PES image: an offset leaves the data, or a stitch
// block is shorter than 20 bytes), 129 (a colour change count of 255).
int MeasurePesDesigns(ByteView file, const std::string& path, std::vector<CardDesign>* out);

// Stitches of a stitch record (4 zero bytes + bytes 7..G-1 of the stitch block): the walk
// covers at most G - 20 bytes from the first stitch byte.
uint32_t CountRecordStitches(const uint8_t* record, size_t size, uint32_t stitchBlock);

// Totals over a design list.
uint32_t ColourBlockTotal(const std::vector<CardDesign>& designs);  // S

}  // namespace svx::cards
