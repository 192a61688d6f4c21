// The HUC image: the Viking design form every design of that family is turned into before it is
// measured, drawn or put on a card. Layout, the common writing used by every converter into
// HUC, the reading walk shared by the design information and the SHV extent check, and the
// converter call around a format's own reader.
//
// Layout (16-bit fields big-endian):
//   0 blocks, 1 0xC4, 2 hoop code (0x40, or 0x41..0x43 for the parts of a multi-position
//   design), 3 label (16 bytes, space-padded), 19 largest x, 21 largest y, 23 smallest x,
//   25 smallest y, 27 stitch data length in 2-byte units, 29 block table (7 bytes a block:
//   u16 units, u8 colour, i16 start x, i16 start y), then the stitch data.
// Stitch data: two signed bytes (x, y; y grows downwards) a unit; 0x80 in x is an escape:
//   80 00 and 80 03 no movement, 80 01 i16 x i16 y 80 02 a long move (4 units), 80 with any
//   other byte no movement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "design/conversion.h"
#include "plat/bytes.h"
#include "quib.h"

namespace svx {

constexpr size_t kHucBlockCountAt = 0;
constexpr size_t kHucMagicAt = 1;
constexpr size_t kHucHoopAt = 2;
constexpr size_t kHucLabelAt = 3;
constexpr size_t kHucLabelSize = 16;
constexpr size_t kHucMaxXAt = 19;
constexpr size_t kHucMaxYAt = 21;
constexpr size_t kHucMinXAt = 23;
constexpr size_t kHucMinYAt = 25;
constexpr size_t kHucUnitsAt = 27;
constexpr size_t kHucHeaderSize = 29;
constexpr size_t kHucEntrySize = 7;
// Offsets inside a block table entry.
constexpr size_t kHucEntryUnits = 0;
constexpr size_t kHucEntryColour = 2;
constexpr size_t kHucEntryStartX = 3;
constexpr size_t kHucEntryStartY = 5;

constexpr uint8_t kHucMagic = 0xC4;
constexpr uint8_t kHucOrdinary = 0x40;
constexpr uint8_t kHucEscape = 0x80;
constexpr uint8_t kHucLongMove = 0x01;
constexpr uint8_t kHucLongMoveEnd = 0x02;
constexpr uint8_t kHucStill = 0x03;  // a unit without movement
constexpr size_t kHucLongMoveBytes = 8;

// What one image can hold: the block count is a byte and the unit count a 16-bit field.
constexpr uint32_t kHucMaxBlocks = 255;
constexpr uint32_t kHucMaxUnits = 65535;
constexpr size_t kHucMaxImage = kHucHeaderSize + kHucEntrySize * kHucMaxBlocks + 2 * size_t(kHucMaxUnits);

// The common writing of every converter into HUC. Positions follow what has been written; jumps
// are gathered into one pending move that is written before the next stitch; a colour change
// closes the block and opens the next table entry at the current position.
struct HucWriter {
  std::vector<uint8_t> table;  // block table entries
  std::vector<uint8_t> data;   // stitch data
  size_t blockStart = 0;       // offset in data where the open block began
  int64_t x = 0, y = 0;        // position written so far
  int64_t pendX = 0, pendY = 0;
  bool pending = false;
  bool extentsSet = false;
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  // Set once the design cannot fit a HUC image (too many blocks or units, or a position beyond
  // the 16-bit fields); nothing more is written and HucFinish refuses it.
  bool tooLarge = false;
  uint8_t hoop = kHucOrdinary;
  std::string label;           // 16 characters, space-padded
  size_t capacity = kHucMaxImage;  // the converter's own output buffer size
  uint32_t records = 0;        // stitch units written (long moves count one)
  // A reader that lays out the whole image itself (SHV) leaves it here.
  bool prebuilt = false;
  std::vector<uint8_t> image;
};

// The label of a source path: its base name without extension, at most 8 characters, padded
// with spaces to 16.
std::string HucLabelFromPath(const char* path);
// A label cut to 16 characters and padded with spaces.
std::string HucLabelFromText(const std::string& text);

// Opens the first block, or closes the open one and opens the next, with this colour.
void HucBlock(HucWriter& w, uint8_t colour);
void HucJump(HucWriter& w, int32_t dx, int32_t dy);
// A stitch; one that a signed byte cannot hold (or whose x would read as the escape) is split
// into equal smaller stitches.
void HucStitch(HucWriter& w, int32_t dx, int32_t dy);
// A unit without movement (80 followed by code; 01 would read as a long move and becomes 03).
void HucStill(HucWriter& w, uint8_t code);
// Builds the image. 0, or kHucTooLarge when the design does not fit in a HUC image.
int HucFinish(HucWriter& w, std::vector<uint8_t>* image);

// One step of the walk over a HUC image's stitch data.
struct HucStep {
  int32_t dx = 0, dy = 0;
  bool moves = false;   // the position changes
  bool stitch = false;  // counts as a stitch (plain pair, or a long move within +-127)
};
// Decodes the unit at data[at..end); *used is the bytes taken (0 at the end or when a long move
// is cut off by end).
HucStep HucDecodeUnit(const uint8_t* data, size_t at, size_t end, size_t* used);

struct HucHeader {
  uint32_t blocks = 0;
  int32_t maxX = 0, maxY = 0, minX = 0, minY = 0;
  uint32_t units = 0;
  size_t dataAt = 0;  // where the stitch data start
};
// Reads the header; false when it or the block table lies outside the image.
bool ParseHucHeader(ByteView img, HucHeader* h);

// The HUC design information as numbers.
struct HucInfo {
  int32_t minx = 0, miny = 0, maxx = 0, maxy = 0, width = 0, height = 0;
  int32_t startx = 0, starty = 0, endx = 0, endy = 0;
  int32_t stitches = 0, colors = 0, stops = 0, changes = 0;
};
// 0, or -1 with the last error set when the image is not a readable HUC image.
int MeasureHuc(ByteView img, HucInfo* info);

// Extents of the stitch data walked from the first block's start in the design's own frame:
// false when nothing counts as a stitch.
bool HucStitchExtents(ByteView img, const HucHeader& h, int32_t* minX, int32_t* minY, int32_t* maxX,
                      int32_t* maxY);

// A format's reader: fills the writer from the input image. >= 0 or a negative result.
using HucReader = int (*)(ByteView in, const char* inPath, HucWriter& w);

// The converter call around a reader: loads the input for the type when no image is given,
// runs the reader, refuses output beyond the writer's capacity (message 138 with the name) and
// hands over or writes the image ("huc" beside the input by default). The result is the number
// of stitch units written, or a negative code.
int RunHucConverter(const char* name, uint32_t type, HucReader reader, const char* outPath, uint8_t** outBuf,
                    uint32_t* outSize, const char* inPath, const uint8_t* inImage, uint32_t inSize);

}  // namespace svx

extern "C" {
// Sets the HUC design information items of a HUC image, or of the HUC file at path when no
// image is given. The load's result (>= 0) or a negative code.
int GetHucDesignInfo(HQUIB h, const char* path, const uint8_t* huc, uint32_t size);
}
