// The Janome 8000 card image: the start moved to the corner, a six-design layout with segments
// in both stitch areas checked at named offsets, the refusals, decoding back into JEF and SEW
// files, and hostile images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cardops/cardops.h"
#include "cards/card_designs.h"
#include "cards/card_families.h"
#include "support/janome_images.h"

using namespace svx::cards;
using namespace janometest;

namespace {


// A one-colour design of `bytes` stream bytes whose stitches stay within 1 tenth.
SewDesign Long(size_t bytes, uint32_t code = 7) {
  SewDesign d;
  d.codes = {code};
  for (size_t k = 0; k + 2 < bytes; k += 2) d.stream.insert(d.stream.end(), {uint8_t(k % 4 ? 0xFF : 0x01), 0});
  d.stream.insert(d.stream.end(), {0x80, 0x10});
  return d;
}

// Two colours: a first block of 200 records, then a small box.
SewDesign TwoBlocks() {
  SewDesign d = Box({3, 47}, 200, 100);
  Bytes first = {0x80, 0x02, 0x00, 0x00};
  for (int k = 0; k < 200; ++k) first.insert(first.end(), {uint8_t(k % 2 ? 0xF6 : 0x0A), 0});
  const uint8_t change[] = {0x80, 0x01};
  const auto at = std::search(d.stream.begin(), d.stream.end(), std::begin(change), std::end(change));
  first.insert(first.end(), at, d.stream.end());
  d.stream = first;
  return d;
}

// Six designs on two pages; the second design's first segment goes to area B and its second
// back to area A.
std::vector<SewDesign> SixDesigns() {
  return {Long(39200), TwoBlocks(), Box({12}, 520, 380), Box({61, 5, 79}, 550, 400),
          Box({1, 2, 3, 4, 5}, 300, 300), Box({8, 9, 10, 11, 12, 13, 14, 15}, 840, 690)};
}

// The positions of the needle, a point repeated at once counted once.
std::vector<std::pair<int32_t, int32_t>> Positions(svx::ByteView stream, int32_t dx = 0, int32_t dy = 0) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const svx::BitPoint& p : WalkJanomeStream(stream).points) {
    const std::pair<int32_t, int32_t> q{p.x + dx, p.y + dy};
    if (out.empty() || out.back() != q) out.push_back(q);
  }
  return out;
}

}  // namespace

TEST(Janome8000Layout, StartMovedToTheCorner) {
  const struct {
    const char* name;
    Bytes stream, moved;
  } cases[] = {
      {"first stitch at the origin", {0x00, 0x00, 0x80, 0x10},
       {0x80, 0x02, 0x00, 0x00, 0x80, 0x02, 0x3F, 0xC1, 0x80, 0x02, 0x3F, 0xC1, 0x80, 0x02, 0x3F, 0xC1, 0x3D, 0xC3, 0x80, 0x10}},
      {"near the corner", {0x80, 0x02, 0xD0, 0x20, 0x0A, 0x0A, 0x80, 0x10},  // x = 250 - 48 + 10, y = 250 - 32 - 10
       {0x80, 0x02, 0x00, 0x00, 0x80, 0x02, 0x3F, 0xC1, 0x80, 0x02, 0x3F, 0xC1, 0x80, 0x02, 0x3F, 0xC1, 0x17, 0xED, 0x80, 0x10}},
      {"past the corner", {0x80, 0x02, 0x81, 0x00, 0x80, 0x02, 0x81, 0x00, 0x80, 0x02, 0x81, 0x00, 0x80, 0x02, 0xF0, 0x00,
                           0xF6, 0x00, 0x80, 0x10},  // x = 250 - 381 - 16 - 10 = -157, y = 250
       {0x80, 0x02, 0x00, 0x00, 0x80, 0x02, 0xC1, 0xC1, 0x80, 0x02, 0xC1, 0xC1, 0x80, 0x02, 0x00, 0xC1, 0xE1, 0xC3, 0x80, 0x10}},
      {"small start", {0x80, 0x02, 0x00, 0x00, 0x81, 0x81, 0x80, 0x10},  // x = 123, y = 377
       {0x80, 0x02, 0x00, 0x00, 0x80, 0x02, 0x3F, 0xC1, 0x80, 0x02, 0x00, 0xC1, 0x80, 0x02, 0x00, 0xC1, 0x80, 0x02, 0x00,
        0xC1, 0x80, 0x02, 0x00, 0xC1, 0x3C, 0xC2, 0x80, 0x10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes moved;
    ASSERT_TRUE(MoveStartToCorner(c.stream, &moved));
    EXPECT_EQ(moved, c.moved);
  }
  Bytes moved;
  EXPECT_FALSE(MoveStartToCorner({0x80, 0x02, 0x10, 0x10, 0x80, 0x01, 0x01, 0x01, 0x80, 0x10}, &moved));
  EXPECT_FALSE(MoveStartToCorner({0x80, 0x10}, &moved));
  EXPECT_FALSE(MoveStartToCorner({0x80, 0x02, 0x10}, &moved));
}

TEST(Janome8000Layout, SixDesignsOnTwoPages) {
  const std::vector<SewDesign> designs = SixDesigns();
  const Bytes ctrl = DataFile("8000ctrl.bin"), bmp = DataFile("8000bmp.bin");
  const Bytes image = J8kCard(designs);
  ASSERT_EQ(image.size(), kJ8kImage);
  EXPECT_TRUE(svx::cardops::IsJanomeMarker(image.data() + 8192, 256));
  EXPECT_EQ(Slice(image, 73728 + 2816 - 544, 16), Slice(ctrl, 2816, 16));  // "JANOME CARD EXP " at 76000
  EXPECT_EQ(RecogniseJanome8000(View(image)), 0);

  // Segments: 0 in A, 1 (design 1's first block) in B, 2 back in A, then on in A.
  EXPECT_EQ(U16(image, 64000), 24576u);
  EXPECT_EQ(U16(image, 129536), 12288u);
  EXPECT_EQ(U16(image, 130048), 12288u);
  const uint32_t end0 = U16(image, 64512);
  EXPECT_EQ(Slice(image, end0, 2), Bytes({0x80, 0x10}));
  EXPECT_EQ(U16(image, 64002), 24576u);
  EXPECT_EQ(U16(image, 64514), 24576u);
  EXPECT_EQ(U16(image, 129538), 12288u);
  EXPECT_EQ(Slice(image, 65536 + U16(image, 130050), 2), Bytes({0x80, 0x10}));
  EXPECT_EQ(U16(image, 64004), end0 + 2);
  EXPECT_EQ(U16(image, 129540), 12288u);
  EXPECT_EQ(U16(image, 130052), 12288u);
  // 1 + 2 + 1 + 3 + 5 + 8 segments; the table ends after them.
  EXPECT_EQ(U16(image, 64000 + 2 * 20), 0xFFFFu);
  EXPECT_NE(U16(image, 64000 + 2 * 19), 0xFFFFu);

  // The screen area: 52 x 38 and 55 x 40 mm share the class 55 x 40: five classes.
  const size_t classes = 5, dir2 = 8736 + 1230 + 40 * classes;
  EXPECT_EQ(U16(image, 8448 + 2 * 60), dir2);
  EXPECT_EQ(U16(image, 8448 + 2 * 92), dir2);
  EXPECT_EQ(U16(image, 8736), 0xDC02u);
  EXPECT_EQ(U16(image, 8736 + 2), 8736 + 4 * (39 + classes));
  const size_t pages = U16(image, 8448 + 2 * 13);
  for (size_t k = 0; k < 9; ++k) EXPECT_EQ(U16(image, 8448 + 2 * (13 + 16 * k)), pages);
  EXPECT_EQ(U16(image, pages), 0xDC20u);
  EXPECT_EQ(U16(image, pages + 4), 0xDC20u);
  const size_t second = U16(image, pages + 6);
  EXPECT_NE(U16(image, second), 8193u);
  for (size_t k = 1; k < 5; ++k) EXPECT_EQ(U16(image, second + 2 * k), 8193u);
  const size_t finalPage = U16(image, 8448 + 2 * 14);
  EXPECT_EQ(finalPage, second + 10);
  EXPECT_EQ(U16(image, finalPage), 0xDC20u);
  const size_t pictures = finalPage + 4 + 12;
  EXPECT_EQ(U16(image, U16(image, pages + 2)), pictures + 1);
  EXPECT_EQ(U16(image, finalPage + 4 + 2 * 5), pictures + 5 * 128 + 1);
  EXPECT_EQ(Slice(image, pictures + 4, 4), Bytes({0x3F, 0xFF, 0xFF, 0xFC}));  // the design picture's frame
  // The first list of the first directory: its small pictures moved into the copy of 8000bmp.bin.
  const size_t first = 8736 + 4 * (39 + classes);
  const size_t bmpAt = U16(image, first + 2) - 2439;
  EXPECT_EQ(Slice(image, bmpAt, bmp.size()), bmp);
  EXPECT_LE(bmpAt + bmp.size(), 24576u);
  EXPECT_EQ(U16(image, first + 4), 16406u);
  // An E14 list: the class's tens and units digits, relocated.
  const size_t e14 = U16(image, 8736 + 4 * 19 + 2);
  EXPECT_EQ(U16(image, 8736 + 4 * 19), 0xDC06u);
  for (size_t k = 2; k < 6; ++k)  // design 0: 5 mm wide, 0 mm high
    EXPECT_EQ(U16(image, e14 + 6 * k + 2), bmpAt + 576 + 12 * (k == 5 ? 5 : 0)) << k;
  EXPECT_EQ(U16(image, 8448 + 2 * 124), e14 + 36 * classes);

  // The parameter tables.
  const size_t par = 76032;
  EXPECT_EQ(Slice(image, par + 270, 6), Bytes(6, 1));
  EXPECT_EQ(image[par + 300], 5);
  EXPECT_EQ(image[par + 301], 1);
  EXPECT_EQ(image[par + 306], 2);
  EXPECT_EQ(image[par + 240], 0xFF);  // one colour: no colour list, one place in s
  EXPECT_EQ(image[par + 0], 0);
  EXPECT_EQ(image[par + 90 + 1], 1);  // design 1 starts at segment 1 with 2 segments
  EXPECT_EQ(image[par + 120 + 1], 2);
  EXPECT_EQ(image[par + 240 + 1], 9);
  EXPECT_EQ(image[par + 240 + 3], 10);
  EXPECT_EQ(image[par + 240 + 4], 11);  // 5 colours take two lists
  EXPECT_EQ(image[par + 240 + 5], 13);
  EXPECT_EQ(image[par + 522 + 4], 5);
  EXPECT_EQ(image[par + 822 + 5], 1);
  EXPECT_EQ(image[par + 210 + 2], image[par + 210 + 3]);  // the shared size class
}

TEST(Janome8000Layout, Refusals) {
  Bytes ctrl = DataFile("8000ctrl.bin"), bmp = DataFile("8000bmp.bin");
  const struct {
    const char* name;
    std::vector<SewDesign> designs;
    size_t ctrlSize, bmpSize;
    int message;
  } cases[] = {
      {"nine colours", {Box({1, 2, 3, 4, 5, 6, 7, 8, 9}, 100, 100)}, 4640, 4096, kMsgTooManyColours},
      {"wider than 85 mm", {Box({1}, 851, 100)}, 4640, 4096, kMsgTooLarge},
      {"taller than 70 mm", {Box({1}, 100, 701)}, 4640, 4096, kMsgTooLarge},
      {"no plain stitch first", {SewDesign{{1}, {0x80, 0x02, 0x01, 0x01, 0x80, 0x10}}}, 4640, 4096, kMsgNoPlainStart},
      {"room in neither area", {Long(39300), Long(51700)}, 4640, 4096, kMsgCardFull},
      {"31 designs", std::vector<SewDesign>(31, Box({1}, 100, 100)), 4640, 4096, kMsgTooManyDesigns},
      {"screen area too small", {Box({1}, 100, 100)}, 4640, 15000, kMsgNoRoom},
      {"short 8000ctrl.bin", {Box({1}, 100, 100)}, 4639, 4096, kMsgDataFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image(kJ8kImage, 0xFF), bigBmp = bmp;
    bigBmp.resize(c.bmpSize, 0);
    const auto r = LayoutJanome8000(c.designs, {ctrl.data(), c.ctrlSize}, {bigBmp.data(), bigBmp.size()},
                                    {image.data(), image.size()});
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(Janome8000Decode, RoundTripIntoJefAndSew) {
  const std::vector<SewDesign> designs = SixDesigns();
  const Bytes image = J8kCard(designs);
  DecodedCard card;
  DecodeJanome8000(View(image), &card);
  ASSERT_EQ(card.designs, 6u);
  ASSERT_EQ(card.files.size(), 12u);
  for (size_t i = 0; i < designs.size(); ++i) {
    SCOPED_TRACE(i);
    const DecodedFile* jef = nullptr;
    SewDesign fromJef, fromSew;
    ASSERT_TRUE(ReadBackDesign(card, i, &jef, &fromJef, &fromSew));
    // Colours come back from the chips of multi-colour designs.
    const std::vector<uint32_t> codes = designs[i].codes.size() > 1 ? designs[i].codes : std::vector<uint32_t>{1};
    EXPECT_EQ(fromJef.codes, codes);
    EXPECT_EQ(fromSew.codes, codes);
    // The needle passes the same points, moved by the card's corner and each file's lead.
    const svx::ByteView body{fromJef.stream.data() + 16, fromJef.stream.size() - 16};
    EXPECT_EQ(Positions(body), Positions(View(designs[i].stream), 250, 250));
    EXPECT_EQ(Bytes(fromSew.stream.begin() + 24, fromSew.stream.end()), Bytes(body.data, body.data + body.size));
    const svx::ByteView j = View(jef->bytes);
    EXPECT_EQ(j.u32le(28), WalkJanomeStream(body).records + 8);
    const svx::PictureExtents e = WalkJanomeStream(body).extents;
    EXPECT_EQ(int32_t(j.u32le(36) + j.u32le(44)), e.maxx - e.minx);
    EXPECT_EQ(j.u32le(112), 1800 - (j.u32le(48)));
  }
}

// Cards whose tables lie: bad segments are left out, the design count is capped, nothing is
// read outside the image.
TEST(Janome8000Decode, HostileImages) {
  const Bytes good = J8kCard(SixDesigns());
  auto put16 = [](Bytes& b, size_t at, uint32_t v) { svx::ByteSpan{b.data(), b.size()}.put16le(at, v); };
  const size_t pages = U16(good, 8448 + 26);
  constexpr uint32_t kAtMost30 = 1000;
  const struct {
    const char* name;
    std::function<void(Bytes&)> change;
    size_t size;
    uint32_t designs;
  } cases[] = {
      {"as laid out", [](Bytes&) {}, kJ8kImage, 6},
      {"segment end before its start", [&](Bytes& b) { put16(b, 64512, 100); }, kJ8kImage, 5},
      {"segment end past its bank", [&](Bytes& b) { put16(b, 64512, 0xFFFF); }, kJ8kImage, 5},
      {"start equal to end takes the next start", [&](Bytes& b) { put16(b, 64516, U16(b, 64004)); }, kJ8kImage, 6},
      {"every page entry a page", [&](Bytes& b) { for (size_t k = 0; k < 40; ++k) put16(b, pages + 4 * k, 0xDC20); },
       kJ8kImage, kAtMost30},
      {"page lists far away", [&](Bytes& b) { put16(b, 8448 + 26, 0xFFF0); }, kJ8kImage, 0},
      {"segment numbers past the tables", [&](Bytes& b) { std::fill(b.begin() + 76032 + 90, b.begin() + 76032 + 150, 0xF0); },
       kJ8kImage, 0},
      {"second directory far away", [&](Bytes& b) { put16(b, 8448 + 120, 0xFFFE); }, kJ8kImage, 6},
      {"one design a segment", [](Bytes& b) { b[8448] = 1; }, kJ8kImage, 20},
      {"tables at 77312 when the card text is missing", [](Bytes& b) {
         std::fill(b.begin() + 76000, b.begin() + 76048, 0);
       }, kJ8kImage, 0},
      {"read short: no parameter tables", [](Bytes&) {}, 70000, 0},
      {"read very short", [](Bytes&) {}, 9000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = good;
    c.change(image);
    image.resize(c.size);
    image.shrink_to_fit();
    DecodedCard card;
    DecodeJanome8000(View(image), &card);
    if (c.designs == kAtMost30) {
      EXPECT_LE(card.designs, 30u);
    } else {
      EXPECT_EQ(card.designs, c.designs);
    }
  }
}
