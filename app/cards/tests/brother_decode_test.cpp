// Decoding Brother images: round trips through the compiler's layout, and images whose
// pointers are wrong.
#include <gtest/gtest.h>

#include "support/card_builders.h"
#include "cards/brother_image.h"

using namespace svx::cards;
using namespace cardtest;

namespace {

// Holds the source designs, their measured card designs, the laid-out image and the card size the
// layout reported.
struct Card {
  std::vector<svxtest::PecDesign> sources;
  std::vector<CardDesign> designs;
  Bytes image;
  uint32_t cardSize = 0;
};

// Each source is built as a one-design PES and measured. The resulting designs are appended in
// order, and the zero-filled 512 KiB image is laid out. Layout must return 0.
Card MakeCard(const std::vector<int>& colourCounts) {
  Card c;
  for (size_t i = 0; i < colourCounts.size(); ++i) c.sources.push_back(Design(colourCounts[i], 2 + int(i % 3), uint8_t(3 + i)));
  for (const auto& s : c.sources) {
    auto one = Measure(PesOf({s}));
    c.designs.insert(c.designs.end(), one.begin(), one.end());
  }
  c.image.assign(524288, 0);
  BrotherLayoutInput in;
  in.designs = &c.designs;
  BrotherLayoutResult r;
  EXPECT_EQ(LayoutBrotherImage(in, svx::ByteSpan{c.image.data(), c.image.size()}, &r), 0);
  c.cardSize = r.cardSize;
  return c;
}

struct Decoded {
  const char* error = nullptr;
  BrotherCard card;
  std::vector<Bytes> files;
  std::vector<uint32_t> stitches;
};

// A length of 0 decodes the whole image; any other length views only that prefix, so the tests can
// cut images short. Decoding stops at the first error, keeping the PEC files built before it. The
// 42 in the options appears in the label as "Svx00042".
Decoded Decode(const Bytes& image, size_t length = 0) {
  Decoded d;
  svx::ByteView v{image.data(), length ? length : image.size()};
  if ((d.error = OpenBrotherCard(v, &d.card))) return d;
  for (uint32_t i = 0; i < d.card.designs; ++i) {
    Bytes pec;
    uint32_t n = 0;
    if ((d.error = BuildBrotherPec(d.card, i, BrotherDecodeOptions{42, false}, &pec, &n))) return d;
    d.files.push_back(pec);
    d.stitches.push_back(n);
  }
  return d;
}


}  // namespace

TEST(BrotherDecode, RoundTripKeepsEveryDesignsStitchBlock) {
  for (const std::vector<int>& counts : {std::vector<int>{3}, std::vector<int>{1, 2, 1, 4, 1, 2, 3}}) {
    Card c = MakeCard(counts);
    Decoded d = Decode(c.image, c.cardSize);
    ASSERT_EQ(d.error, nullptr);
    ASSERT_EQ(d.card.designs, counts.size());
    EXPECT_EQ(d.card.colourCheck, 0);
    for (size_t i = 0; i < counts.size(); ++i) {
      const Bytes source = svxtest::BuildPecBlock(c.sources[i]);
      const Bytes& pec = d.files[i];
      const CardDesign& des = c.designs[i];
      // Each PEC file is the 8-byte "#PEC0001" tag, a 512-byte header, the stitch block and a
      // 228-byte thumbnail.
      ASSERT_EQ(pec.size(), 8 + 512 + des.stitchBlock + 228) << i;
      EXPECT_EQ(std::string(pec.begin(), pec.begin() + 8), "#PEC0001");
      EXPECT_EQ(std::string(pec.begin() + 8, pec.begin() + 19), "LA:Svx00042");
      EXPECT_EQ(pec[8 + 19], 0x0D);
      EXPECT_EQ(Slice(pec, 8 + 32, 4), Bytes({0xFF, 0x00, 6, 38}));
      // Byte 48 of the header holds the colour change count, followed by one byte per colour.
      // These must match the source block.
      EXPECT_EQ(Slice(pec, 8 + 48, 1 + counts[i]), Slice(source, 48, 1 + counts[i]));
      EXPECT_EQ(Slice(pec, 8 + 512, des.stitchBlock), Slice(source, 512, des.stitchBlock)) << i;
      EXPECT_EQ(Slice(pec, 8 + 512 + des.stitchBlock, 228), des.thumb);
      EXPECT_EQ(d.stitches[i], des.stitches);
    }
  }
}

TEST(BrotherDecode, BadPatternPointersStopWithTheirText) {
  Card c = MakeCard({2, 1});
  // Card addresses are stored as 24-bit little-endian values carrying 0x400000. Masking with
  // 0x3FFFFF gives the image offset.
  const uint32_t table = U24(c.image, 4096) & 0x3FFFFF;
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    const char* text;
  } cases[] = {
      {"table empty", 4096, 0xFFFFFF, kTextBadPatternPointers},
      {"table outside", 4096, 0x4FFFF0, kTextBadPatternPointers},
      {"entry without 0x40", table + 3, 0x001000, kTextBadPatternPointer},
      {"entry empty", table + 3, 0xFFFFFF, kTextBlankPatternPointer},
      {"entry outside", table + 3, 0x7FFFF0, kTextBadPatternPointer},
      {"record without end", table + 3, 0x400000 + 524288 - 20, kTextBadPatternPointer},
  };
  for (const Case& k : cases) {
    Bytes img = c.image;
    svx::StoreLe24(img.data() + k.at, k.value);
    // Only this case fills the 20 bytes at the image end with 0x01. The pointer then aims at a
    // record that never meets its end.
    if (std::string(k.name) == "record without end") std::fill(img.end() - 20, img.end(), 0x01);
    EXPECT_EQ(Decode(img).error, k.text) << k.name;
  }
}

TEST(BrotherDecode, PointersOfTheMenuAreCheckedAgainstTheImage) {
  Card c = MakeCard({2, 1});
  // r is the record addressed from byte 357; r + 3 and r + 6 hold further pointers inside it.
  const uint32_t r = U24(c.image, 357) & 0x3FFFFF;
  for (size_t at : {size_t(343), size_t(357), size_t(r + 3), size_t(r + 6), size_t(4165), size_t(16384)}) {
    Bytes img = c.image;
    svx::StoreLe24(img.data() + at, 0x7FFFF0);  // a card address beyond the image
    EXPECT_EQ(Decode(img).error, kTextBadCardPointer) << at;
  }
  // Cut images never read past their end.
  for (size_t length : {size_t(1), size_t(300), size_t(4100), size_t(17100), size_t(87100), size_t(c.cardSize - 5)})
    Decode(c.image, length);
}

TEST(BrotherDecode, ColourListWithAGapIsReported) {
  Card c = MakeCard({3});
  // The colour list is addressed from r + 6. In the layout of one three-colour design it holds the
  // colours 5, 6, 7.
  const uint32_t list = U24(c.image, (U24(c.image, 357) & 0x3FFFFF) + 6) & 0x3FFFFF;
  c.image[list + 1] = 0;
  Decoded d = Decode(c.image);
  EXPECT_EQ(d.error, nullptr);
  // A zero inside the list is reported through colourCheck and is not an error.
  EXPECT_EQ(d.card.colourCheck, 1);
  c.image[list + 2] = 0;  // zeros up to the end are no gap
  EXPECT_EQ(Decode(c.image).card.colourCheck, 0);
}

TEST(BrotherDecode, ColoursWithoutAListComeFromTheKnownCardsOrCountUp) {
  Card c = MakeCard({3, 2});
  const uint32_t r = U24(c.image, 357) & 0x3FFFFF;
  // Without a list, the expected colours count up from 1 for both letters at byte 272. Each run
  // begins with the change count: 2, then 1, 2, 3 for three colours, and 1, then 1, 2 for two.
  svx::StoreLe24(c.image.data() + r + 6, 0xFFFFFF);  // the colour list address is empty
  for (uint8_t letter : {uint8_t('B'), uint8_t('x')}) {
    c.image[272] = letter;
    Decoded d = Decode(c.image);
    ASSERT_EQ(d.error, nullptr);
    EXPECT_EQ(Slice(d.files[0], 8 + 48, 4), Bytes({2, 1, 2, 3}));
    EXPECT_EQ(Slice(d.files[1], 8 + 48, 3), Bytes({1, 1, 2}));
  }
}

TEST(BrotherDecode, OldCardsCountTheirPatternPointers) {
  Card c = MakeCard({1, 1, 1});
  // Here the count is taken from the pattern pointer table, even with byte 343 blank and byte 272
  // cleared.
  c.image[272] = '&';
  EXPECT_EQ(Decode(c.image).card.designs, 3u);
  svx::StoreLe24(c.image.data() + 343, 0xFFFFFF);
  c.image[272] = 0;
  EXPECT_EQ(Decode(c.image).card.designs, 3u);
  const uint32_t table = U24(c.image, 4096) & 0x3FFFFF;
  // table + 6 is the third entry.
  svx::StoreLe24(c.image.data() + table + 6, 0);  // a zero entry ends the table
  EXPECT_EQ(Decode(c.image).card.designs, 2u);
}

TEST(BrotherDecode, ThumbnailsWithoutWidthOrTable) {
  Card c = MakeCard({1, 1});
  // thumb0 is the image offset that the value at 87040 points to.
  const uint32_t thumb0 = U24(c.image, 87040) & 0x3FFFFF;
  Bytes img = c.image;
  img[thumb0] = 0x55;  // no width: the format record's 6 x 38
  Decoded d = Decode(img);
  ASSERT_EQ(d.error, nullptr);
  // The file still ends with a full 228-byte thumbnail.
  EXPECT_EQ(d.files[0].size(), 8 + 512 + c.designs[0].stitchBlock + 228);
  img = c.image;
  svx::StoreLe24(img.data() + 87040, 0);  // H = 0: no thumbnail is written
  d = Decode(img);
  ASSERT_EQ(d.error, nullptr);
  EXPECT_EQ(d.files[0].size(), 8 + 512 + c.designs[0].stitchBlock);
  img = c.image;
  svx::StoreLe24(img.data() + 87043, 0);  // H = 1 < N: design 1 takes entry 1 mod 1
  d = Decode(img);
  ASSERT_EQ(d.error, nullptr);
  // Design 1 gets design 0's thumbnail.
  EXPECT_EQ(Slice(d.files[1], d.files[1].size() - 228, 228), c.designs[0].thumb);
}
