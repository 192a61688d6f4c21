// The Brother image of the small 28F010 and 28F004 cards, built above the 512 KiB that
// "mask.crd" fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cards/card_designs.h"
#include "plat/bytes.h"

namespace svx::cards {

constexpr uint32_t kMaskSize = 524288;  // the card content starts here in the buffer
constexpr size_t kSmallMaxDesigns = 80, kSmallMaxPages = 17;
constexpr size_t kSmallFirstColourPicture = 240;
constexpr size_t kSmallMaxPictures = 2640;  // picture table room up to its kind table
constexpr uint32_t kSmallDebugBytes = 655360;

// The card size by "Type": 512 KiB for 28F004 (any case), else 128 KiB.
uint32_t SmallCardSize(const char* type);

struct SmallLayoutResult {
  uint32_t cardSize = 0;  // buffer offset of the end
  uint32_t stitches = 0;
  size_t failedDesign = 0;
};

// Lays out the card part of buffer (kMaskSize + card size bytes; the part below kMaskSize is
// left as it is, the card part is filled with 0xFF first). 0, or the message that refuses the
// list: 160 no designs, 125 more than 80 designs (or pictures than the table holds), 104 the
// card is full (failedDesign names the design).
int LayoutSmallCard(const std::vector<CardDesign>& designs, ByteSpan buffer, SmallLayoutResult* out);

}  // namespace svx::cards
