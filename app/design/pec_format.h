// The PEC block as it lies in a file: layout constants, the stitch decoder, the walk from one
// design to the next, the part markers of multi-position designs and the record counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/bytes.h"

namespace svx {

// A PEC file starts with this signature; the block follows at kPecFileBlock.
constexpr char kPecSignature[] = "#PEC0001";
constexpr size_t kPecFileBlock = 8;

// Offsets from the block start.
constexpr size_t kBlkLabel = 0;          // "LA:"
constexpr size_t kBlkLabelText = 3;      // 16 characters, space-padded
constexpr size_t kBlkLabelLen = 16;
constexpr size_t kBlkLabelEnd = 19;      // 0x0D
constexpr size_t kBlkFixed = 32;         // FF 00 06 26
constexpr size_t kBlkThumbRowLen = 34;
constexpr size_t kBlkThumbRowCount = 35;
constexpr size_t kBlkPartNumber = 36;    // part number less one, space when not set
constexpr size_t kBlkMergeFlag = 37;     // 0xFF in a part that must be merged
constexpr size_t kBlkPartColumn = 38;
constexpr size_t kBlkPartRow = 39;
constexpr size_t kBlkOverlap = 40;
constexpr size_t kBlkColourCount = 48;   // colour blocks less one
constexpr size_t kBlkColourList = 49;
constexpr size_t kBlkHeaderSize = 512;

// The stitch section (block offsets).
constexpr size_t kSecStart = 512;        // 00 00
constexpr size_t kSecThumbOffset = 514;  // u24, counted from kSecStart
constexpr size_t kSecLayout = 518;       // 0 marks the older layout
constexpr size_t kSecWidth = 520;
constexpr size_t kSecHeight = 522;
constexpr size_t kSecMarker = 524;       // E0 01 B0 01
constexpr size_t kSecStitches = 528;
constexpr size_t kSecHeaderSize = 16;
// The older layout: size in whole millimetres, stitches after a 4-byte marker at 521.
constexpr size_t kOldWidthMm = 519;
constexpr size_t kOldHeightMm = 520;
constexpr size_t kOldMarker = 521;
constexpr size_t kOldStitches = 525;

constexpr uint32_t kOffsetMask22 = 0x3FFFFF;

// Thumbnails: 48 x 38 pixels, one bit each, leftmost pixel in bit 0.
constexpr size_t kThumbRowBytes = 6;
constexpr size_t kThumbRows = 38;
constexpr size_t kThumbBytes = kThumbRowBytes * kThumbRows;  // 228
constexpr size_t kThumbMarkerFirstRow = 22;
constexpr size_t kThumbMarkerRows = 12;

// Colour indices in the colour list are limited by the block header.
constexpr size_t kMaxColourEntries = kBlkHeaderSize - kBlkColourList;

struct PecBlock {
  size_t offset = 0;          // of the block in the image
  bool olderLayout = false;
  uint32_t width = 0;         // tenths of a millimetre
  uint32_t height = 0;
  uint32_t colourBlocks = 0;  // byte 48 + 1
  size_t stitchStart = 0;     // absolute offsets in the image
  size_t thumbStart = 0;      // may lie beyond the data when the file is cut short
  uint64_t next = 0;          // where the following design's block would begin
  const uint8_t* colours = nullptr;  // the colour list, kMaxColourEntries readable bytes
};

// Reads the block at offset. 0, or the error code (0x400000A3 when the block does not fit in
// the data, 0x400000A5 without its "LA" label).
uint32_t ParsePecBlock(ByteView image, size_t offset, PecBlock* out);

// Walks from the block at first to the design with the given index, checking every step
// against the data. 0 or the error code (0x400000A3 when the walk would leave the data).
uint32_t WalkToPecDesign(ByteView image, size_t first, uint32_t index, PecBlock* out);

// The colour index of colour block k (entries past the list repeat the last one).
uint8_t PecColourEntry(const PecBlock& b, uint32_t k);

// End of the readable stitch data of a block (the thumbnails, or the end of the data).
size_t PecStitchEnd(ByteView image, const PecBlock& b);

// One item of stitch data.
enum class PecItemKind : uint8_t { Stitch, ColourChange, End };

struct PecItem {
  PecItemKind kind = PecItemKind::End;
  int32_t dx = 0, dy = 0;
  bool longX = false, longY = false;
  uint8_t flags = 0;   // bits 0x70 of the high bytes of long steps, x and y or-ed
  size_t length = 0;   // bytes taken
};

// Decodes the item at pos (data limited to end). A record cut off by end reads as End.
PecItem DecodePecItem(ByteView image, size_t pos, size_t end);

// Decodes one step (one or two bytes) at pos; false when it does not fit before end.
bool DecodePecStep(ByteView image, size_t pos, size_t end, int32_t* value, bool* isLong,
                   uint8_t* high, size_t* length);

// Part marker of a thumbnail (228 bytes): 1, 2 or 3 for the A, B, C frames, else 0.
int PecThumbnailPart(const uint8_t* thumb);

// The part number of a design: its first thumbnail's marker, else byte 36 + 1 (0 for a space);
// 0 when neither is readable.
int PecDesignPart(ByteView image, const PecBlock& b);

// Where the part of a multi-position design begins below the first: parts 2 and 3 lie one and
// two steps down, a step being 360 in the small hoop (100 mm wide) and 600 otherwise.
int32_t PecPartOffsetY(int part, bool smallHoop);

}  // namespace svx

extern "C" {
// Number of stitch records up to 0xFF, 0x00 0xFF or the length; colour changes FE B0 n skipped.
int CountPecRecords(const uint8_t* data, size_t length);
}
