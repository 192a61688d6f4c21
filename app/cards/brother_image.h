// The Brother card image of the 29F040 class: the layout shared by the compiler and the
// decoder, as pure functions over byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cards/card_designs.h"
#include "plat/bytes.h"

namespace svx::cards {

// Image offsets of the layout.
constexpr size_t kInfo1 = 0, kInfo1Size = 128, kInfo2 = 128;
constexpr size_t kInfo2Space = 128, kInfo2Mark = 183, kInfoProject = 208, kInfoVersion = 224,
                 kInfoDate = 240;
constexpr size_t kInfoCopyrightMax = 127, kInfoFieldMax = 15;
constexpr size_t kIdentityWrite = 256, kIdentitySize = 0;  // size mode: identity at offset 0
constexpr size_t kCountRecordAddr = 343, kColourRecordAddr = 357, kCountTailAddr = 391;
constexpr size_t kParamBlock = 4096;
constexpr size_t kParamColourCounts = kParamBlock + 69;  // slot 23
constexpr size_t kMenuBlock = 16384;
constexpr size_t kMenuT1Patch = kMenuBlock + 24;          // addr(M2 + 2)
constexpr size_t kMenuT2 = 16550, kMenuT3 = 16774, kMenuTranslation = 16804, kMenuT4 = 17028;
constexpr size_t kMenuColourThumbAddr = 17058;
constexpr size_t kBitmapArea = 24576;
constexpr size_t kMenuImageSize = 672, kMenuImages = 10;
constexpr size_t kDesignArea = 87040;
constexpr size_t kDecodeCardLetter = 272, kDecodeCardKey = 249, kDecodeOldRecord = 161,
                 kDecodeAltRecord = 179;

// Staging limits of the menu: the colour list and start table areas.
constexpr size_t kColourListArea = 1580, kStartTableArea = 1068;

// Image capacity by chip name ("Type", without regard to case).
uint32_t BrotherCapacity(const char* type);

struct BrotherInfo {
  std::string copyright, project, version, date;
};

struct BrotherLayoutInput {
  const std::vector<CardDesign>* designs = nullptr;
  bool sizeMode = false;
  const BrotherInfo* info = nullptr;  // write mode: the info blocks
  const uint8_t* bitmaps = nullptr;   // "bitmaps.bin", or null
  size_t bitmapsSize = 0;
};

struct BrotherLayoutResult {
  uint32_t cardSize = 0;
  uint32_t stitches = 0;
  size_t failedDesign = 0;  // the design a message names
};

// Lays out the image into image (the whole capacity, filled with 0xFF first). 0, or the
// message that refuses the list: 160 no designs, 125 the menu would pass its areas, 104 the
// design area passes the capacity (failedDesign names the design).
int LayoutBrotherImage(const BrotherLayoutInput& in, ByteSpan image, BrotherLayoutResult* out);

// ---- Decoding ----

struct BrotherDecodeOptions {
  int32_t serial = 0;
  bool debug = false;
};

// Decoding state found once per image.
struct BrotherCard {
  ByteView image;
  uint32_t designs = 0;
  // colour list check: 0 fine (or skipped), 1 a gap in the list
  int colourCheck = 0;
};

// The literal failure texts (caption 4, stop icon).
extern const char* const kTextBadPatternPointers;
extern const char* const kTextBadPatternPointer;
extern const char* const kTextBlankPatternPointer;
extern const char* const kTextBadCardPointer;

// Finds N and checks the colour list. Null, or the failure text of a bad pointer.
const char* OpenBrotherCard(ByteView image, BrotherCard* card);

// Builds the PEC file of design d. Null, or the failure text of a bad pointer.
const char* BuildBrotherPec(const BrotherCard& card, uint32_t d, const BrotherDecodeOptions& opt,
                            std::vector<uint8_t>* pec, uint32_t* stitches);

}  // namespace svx::cards
