// The Janome 9000 card image: up to 48 designs in Janome stitch streams with their extent,
// margin and colour tables, a picture per colour, a preview and an index picture each, laid
// over the 75,318-byte template "janome.bin". Positions inside the image are address pairs
// (janome_stream.h). 16-bit values least significant byte first; i is the design index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cards/janome_stream.h"
#include "plat/bytes.h"

namespace svx::cards {

constexpr uint32_t kJ9kImage = 524288;
constexpr size_t kJ9kTemplate = 75318;          // "janome.bin" as far as the image takes it
constexpr uint32_t kJ9kMaxDesigns = 48;
constexpr uint32_t kJ9kMaxColours = 12;         // two colour tables of six; twelve 6s a slot
constexpr const char kJ9kText[] = "832 DATA EXP D V1.0 R1.0";  // written with its zero
constexpr size_t kJ9kVersionAt = 21;            // "1.0" or "1.1" in the text
constexpr size_t kJ9kThirteens = 26, kJ9kThirteenCount = 576;
constexpr size_t kJ9kExtents = 1178;            // + 8i: four extents in mm
constexpr size_t kJ9kCount = 1562;
constexpr size_t kJ9kColourCounts = 1564;       // + 2i
constexpr size_t kJ9kZeros1 = 1660, kJ9kZeros1Size = 192;
constexpr size_t kJ9kMargins = 1852, kJ9kMarginsAgain = 2236;  // + 8i
constexpr size_t kJ9kPreviewPairs = 2620;       // + 4i
constexpr size_t kJ9kSixes = 2812, kJ9kSixesStep = 24;
constexpr size_t kJ9kStreamPairs = 3964, kJ9kEndPairs = 4156;  // + 4i
constexpr size_t kJ9kTable1 = 12288, kJ9kTable2 = 16032, kJ9kTableSize = 78;  // + 78i
constexpr size_t kJ9kTemplateZeros = 12288, kJ9kTemplateZerosEnd = 19776;
constexpr size_t kJ9kZeros2 = 19776, kJ9kZeros2Size = 1728;
constexpr size_t kJ9kIndexPictures = 25226, kJ9kIndexStep = 194;
constexpr size_t kJ9kIndexMost = 192;           // bytes of an index picture after its two sizes
constexpr size_t kJ9kDesignArea = 77824;        // 0x13000
constexpr size_t kJ9kTrailer = 524278;
constexpr const char kJ9kTrailerText[] = "JANOME R/W";
constexpr size_t kJ9kTrailerSize = 10;

constexpr uint32_t kJ9kSix = 6, kJ9kThirteen = 13;
constexpr uint32_t kJ9kColoursPerTable = 6;
constexpr uint32_t kJ9kPictureEntry = 14600, kJ9kCodeEntry = 20480, kJ9kEntryStep = 40;
constexpr uint32_t kJ9kCodeBase = 518, kJ9kCodeStep = 122;   // 122 x code + 518
constexpr uint32_t kJ9kCodeMark = 0xF0A0, kJ9kOtherCodeMark = 0xF0A2;
constexpr size_t kJ9kColourPicture = 68;        // 3 bytes a row, 22 rows, 66 bytes
constexpr uint32_t kJ9kColourRowBytes = 3, kJ9kColourRows = 22;
constexpr uint32_t kJ9kPreviewMostRows = 90;
// Margins are what is left of these after the extents (left, right, up, down), at least 0.
constexpr int32_t kJ9kMarginBase[4] = {43, 78, 33, 53};
constexpr int32_t kJ9kReadIndex = 15;

// What the layout reports besides the image.
struct Janome9000Result {
  int message = 0;          // 0, or the message that refuses the list
  size_t failedDesign = 0;  // the design it names
  uint32_t stitches = 0;    // "nStitches"
};

// Messages of the layout besides the common ones (card_designs.h).
constexpr int kMsgDataFile = 150;     // "janome.bin" short or with a frame it cannot draw in
constexpr int kMsgColourCount = -12;  // more than 12 colours or none: a stop text of its own

// Lays out the designs over the template in an image of kJ9kImage bytes filled with 0xFF.
// Pure: no file is read and nothing is shown.
Janome9000Result LayoutJanome9000(const std::vector<SewDesign>& designs, ByteView templ, ByteSpan image);

// One file a decoder writes: its name after "ReadDirectory/Prefix" ("001.jef", "clr").
struct DecodedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};
struct DecodedCard {
  std::vector<DecodedFile> files;
  uint32_t designs = 0;
  uint32_t stitches = 0;
};

// 0 for a card of this compiler's layout, 1 for an address-list card, else kNotThisFamily.
int RecogniseJanome9000(ByteView image);
// The colour dump, then per design its JEF and SEW files, in the order they are written.
void DecodeJanome9000D(ByteView image, DecodedCard* card);
// Per design of the address list its JEF file.
void DecodeJanome9000L(ByteView image, DecodedCard* card);

// The colour code of a 122 x code + 518 entry (less 512), or 0 when no code has it.
uint32_t Janome9000CodeOf(uint32_t entry);

}  // namespace svx::cards
