// The 28F010 / 28F004 image, byte-checked against its layout.
#include <gtest/gtest.h>

#include "support/card_builders.h"
#include "cards/brother_templates.h"
#include "cards/compile28f010.h"

using namespace svx::cards;
using namespace cardtest;

namespace {

// Offset of the card image inside the buffer; the kM bytes in front of it are a mask region that
// the layout must leave untouched.
constexpr size_t kM = 524288;

// One layout run: the whole buffer (mask, then card), the layout result and its status; the
// accessors take card offsets and add kM themselves.
struct Small {
  Bytes buffer;
  SmallLayoutResult result;
  int status = -1;
  uint8_t at(size_t cardOffset) const { return buffer.at(kM + cardOffset); }
  // Reads a 3-byte card address; for example, the bytes 5D 01 48 checked at 0x12A come back as
  // A(0x15D), the page that starts at 0x15D.
  uint32_t addr(size_t cardOffset) const { return U24(buffer, kM + cardOffset); }
  Bytes slice(size_t cardOffset, size_t n) const { return Slice(buffer, kM + cardOffset, n); }
};

// The card defaults to 131072 bytes, the size SmallCardSize gives a 28F010; the mask is filled
// with i mod 256 so that a check like buffer[1000] == 1000 mod 256 shows it was not overwritten.
Small Layout(const std::vector<CardDesign>& designs, uint32_t card = 131072) {
  Small s;
  s.buffer.assign(kM + card, 0x00);
  for (size_t i = 0; i < kM; ++i) s.buffer[i] = uint8_t(i);  // the mask stays as it is
  // Status 0 means the layout succeeded; anything else is one of the kMsg codes checked in
  // LimitsAreRefused.
  s.status = LayoutSmallCard(designs, svx::ByteSpan{s.buffer.data(), s.buffer.size()}, &s.result);
  return s;
}

// Card offset to card address: the card is addressed from 0x480000, so A(0x4000) is 0x484000.
constexpr uint32_t A(size_t cardOffset) { return uint32_t(0x480000 + cardOffset); }

}  // namespace

// Type names match without regard to case, and a type not listed here gets the 128 KiB size.
TEST(SmallCard, BufferSizesByType) {
  EXPECT_EQ(SmallCardSize("28F010"), 131072u);
  EXPECT_EQ(SmallCardSize("28f004"), 524288u);
  EXPECT_EQ(SmallCardSize("29F040"), 131072u);
}

TEST(SmallCard, TwoDesignsWithThreeAndOneColours) {
  auto designs = Designs({3, 1});
  Small s = Layout(designs);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.buffer[1000], uint8_t(1000));
  EXPECT_EQ(std::string(s.buffer.begin() + kM, s.buffer.begin() + kM + 14), "brother_embP7H");
  EXPECT_EQ(s.at(0x090), 2);
  EXPECT_EQ(s.slice(0x098, 3), Bytes(3, 0));
  EXPECT_EQ(s.at(0x0A3), 0);
  EXPECT_EQ(s.at(0x0A8), 0x62);
  EXPECT_EQ(s.at(0x0B4), 0);
  EXPECT_EQ(s.at(0x0B8), 0);
  EXPECT_EQ(s.slice(0x100, 42), Bytes(42, 0));
  EXPECT_EQ(s.slice(0x12A, 6), Bytes({0x5D, 0x01, 0x48, 0x8A, 0x01, 0x48}));
  EXPECT_EQ(s.slice(0x12A + 48, 3), Bytes({0x2D, 0x04, 0x48}));
  Bytes single(kPageSingle[1], kPageSingle[1] + 45);
  single[40] = 0x50, single[42] = 0x00, single[43] = 0x43, single[44] = 0x40;
  EXPECT_EQ(s.slice(0x15D, 45), single);
  EXPECT_EQ(s.slice(0x15D + 45, 45), Bytes(45, 0xFF));
  EXPECT_EQ(s.slice(0x45A, 4), Bytes({2, 4, 0, 0}));
  EXPECT_EQ(s.slice(0x460, 3), Bytes({2, 0, 0xFF}));
  EXPECT_EQ(s.slice(0x550, 3), Bytes({2, 0, 0xFF}));
  EXPECT_EQ(s.slice(0x640, 240), Bytes(240, 0x59));
  EXPECT_EQ(s.slice(0x730, 240), Bytes(240, 0x07));
  EXPECT_EQ(s.slice(0x910, 3), Bytes({2, 2, 0xFF}));
  EXPECT_EQ(s.slice(0x3750, 3), Bytes({3, 3, 0xFF}));
  // Design 0 has three colour thumbnails in picture entries 240 to 242, so design 1 starts at 243.
  EXPECT_EQ(s.slice(0x3570, 4), Bytes({240, 0, 243, 0}));  // start indices
  EXPECT_EQ(s.slice(0x2850, 2), Bytes({0xFF, 2}));            // picture kinds
  EXPECT_EQ(s.slice(0x2940, 4), Bytes({2, 2, 2, 0xFF}));
  EXPECT_EQ(s.slice(0x37A0, 9), Bytes({0x00, 0x22, 0x46, 0x50, 0x44, 0x40, 0x30, 0x45, 0x40}));
  EXPECT_EQ(s.addr(0x37A0 + 81), 0x462200u + 0x2300 * 9);

  // Design data from 0x4000: design 0 (C = 2) thumbnail, three colour thumbnails, record.
  size_t at = 0x4000;
  EXPECT_EQ(s.addr(0x820), A(at));
  EXPECT_EQ(s.addr(0x960), 0xFFFFFFu);  // C != 0: no picture entry of its own
  EXPECT_EQ(s.slice(at, 228), designs[0].thumb);
  at += 228;
  // Each colour thumbnail takes 228 bytes, and its address goes in picture entry 240 + k, three
  // bytes per entry from 0x960.
  for (size_t k = 0; k < 3; ++k, at += 228) {
    EXPECT_EQ(s.addr(0x960 + 3 * (240 + k)), A(at));
    EXPECT_EQ(s.slice(at, 228), Slice(designs[0].colourThumbs, 228 * k, 228));
  }
  EXPECT_EQ(s.addr(0x3420), A(at));
  EXPECT_EQ(s.slice(at, designs[0].record.size()), designs[0].record);
  at += designs[0].record.size();
  // Design 1 (C = 0): the thumbnail serves as its picture, no colour thumbnails.
  EXPECT_EQ(s.addr(0x820 + 3), A(at));
  EXPECT_EQ(s.addr(0x960 + 3), A(at));
  at += 228;
  EXPECT_EQ(s.addr(0x3423), A(at));
  at += designs[1].record.size();
  // Design 1 used no colour entries, so entry 243 keeps the empty address.
  EXPECT_EQ(s.addr(0x960 + 3 * 243), 0xFFFFFFu);

  // Closing tables.
  EXPECT_EQ(s.slice(at, 4), Bytes({3, 3, 0xFF, 0xFF}));
  EXPECT_EQ(s.addr(0x0B5), A(at));
  EXPECT_EQ(s.addr(0x0B9), A(at + 2));
  const size_t r = at + 4;
  EXPECT_EQ(s.addr(0x0A4), A(r));
  EXPECT_EQ(s.addr(r), A(r + 11));
  EXPECT_EQ(s.addr(r + 3), A(r + 15));
  EXPECT_EQ(s.addr(r + 6), A(r + 19));
  EXPECT_EQ(s.slice(r + 9, 16), Bytes({0, 0, 0, 0, 3, 0, 0, 0, 3, 0, 5, 6, 7, 5, 0xFF, 0xFF}));
  EXPECT_EQ(s.addr(0x095), A(r + 23));
  // The reported size counts the kM mask bytes in front, so it ends where the last closing table
  // ends, at r + 23.
  EXPECT_EQ(s.result.cardSize, kM + r + 23);
  EXPECT_EQ(s.result.stitches, designs[0].stitches + designs[1].stitches);
}

TEST(SmallCard, SevenDesignsMakeAFullAndAPartialPage) {
  Small s = Layout(Designs({1, 1, 1, 1, 1, 1, 1}));
  ASSERT_EQ(s.status, 0);
  Bytes full(kPageFull, kPageFull + 45), partial(kPagePartial[1], kPagePartial[1] + 45);
  full[38] = partial[38] = 0x10;
  partial[34] = partial[36] = 5;
  partial[40] = 0x50;
  for (Bytes* p : {&full, &partial}) (*p)[42] = 0x00, (*p)[43] = 0x43, (*p)[44] = 0x40;
  EXPECT_EQ(s.slice(0x15D, 45), full);
  EXPECT_EQ(s.at(0x15D + 40), 0x00);
  EXPECT_EQ(s.slice(0x15D + 45, 45), partial);
  // Every design has one colour (C = 0) and no colour thumbnails, so each start index stays 240.
  EXPECT_EQ(s.slice(0x3570, 14), Bytes({240, 0, 240, 0, 240, 0, 240, 0, 240, 0, 240, 0, 240, 0}));
}

TEST(SmallCard, LimitsAreRefused) {
  CardDesign one = Designs({1})[0];
  EXPECT_EQ(Layout(std::vector<CardDesign>(81, one), 524288).status, kMsgTooManyDesigns);
  EXPECT_EQ(Layout(std::vector<CardDesign>(80, one), 524288).status, 0);
  EXPECT_EQ(Layout({}).status, kMsgNoDesigns);
  // The 128 KiB card is full before 80 designs of 8 colours.
  Small full = Layout(std::vector<CardDesign>(80, Designs({8})[0]));
  EXPECT_EQ(full.status, kMsgCardFull);
  EXPECT_GT(full.result.failedDesign, 0u);
  // A last design that passes its own check leaves no room for the closing tables.
  CardDesign many = Designs({201})[0];
  // The second design needs a thumbnail, 200 colour thumbnails and its stitch block, plus 484
  // further bytes at the end of the card. lastStart is the last place it can start with all of
  // that still fitting.
  const size_t lastStart = 131072 - 484 - 228 * 200 - many.stitchBlock;
  CardDesign first = one;
  // The first design's thumbnail and stitch block from 0x4000 put the second design 3 bytes past
  // lastStart, so its own data still fits but the closing tables do not. Taking 200 bytes off
  // makes the layout succeed.
  first.stitchBlock = uint32_t(lastStart - 0x4000 - 228 + 3);
  first.record.assign(first.stitchBlock - 3, 0);
  EXPECT_EQ(Layout({first, many}).status, kMsgCardFull);
  first.stitchBlock -= 200;
  first.record.resize(first.stitchBlock - 3);
  EXPECT_EQ(Layout({first, many}).status, 0);
}
