// The Brother 29F040-class image, byte-checked against the layout.
#include <gtest/gtest.h>

#include "support/card_builders.h"
#include "cards/brother_image.h"
#include "cards/brother_templates.h"

using namespace svx::cards;
using namespace cardtest;

namespace {

// status stays -1 until the layout has run.
struct Compiled {
  Bytes image;
  BrotherLayoutResult result;
  int status = -1;
};

Compiled Compile(const std::vector<CardDesign>& designs, uint32_t capacity = 524288, bool sizeMode = false,
                 const BrotherInfo* info = nullptr, const Bytes* bitmaps = nullptr) {
  Compiled c;
  // Optional info and bitmaps are passed only when given. The default capacity is 512 KiB.
  c.image.assign(capacity, 0xAB);  // anything the layout does not write must become 0xFF
  BrotherLayoutInput in;
  in.designs = &designs;
  in.sizeMode = sizeMode;
  in.info = info;
  if (bitmaps) {
    in.bitmaps = bitmaps->data();
    in.bitmapsSize = bitmaps->size();
  }
  c.status = LayoutBrotherImage(in, svx::ByteSpan{c.image.data(), c.image.size()}, &c.result);
  return c;
}

// Each int is truncated to a byte, so the expected lists can be written as plain numbers.
Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(uint8_t(x));
  return out;
}

}  // namespace

TEST(BrotherLayout, OneDesignThreeColoursMatchesTheLayout) {
  auto designs = Designs({3});
  ASSERT_EQ(designs[0].changes, 2u);
  const uint32_t g = designs[0].stitchBlock;
  Compiled c = Compile(designs);
  ASSERT_EQ(c.status, 0);
  const Bytes& m = c.image;

  // Parameter block: data from 4201, slots pointing into it.
  EXPECT_EQ(Slice(m, 4201, 18), B({0x00, 0x08, 0x00, 0xA0, 0x67, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x06,
                                   0x32, 0x02, 0x00, 0x40, 0x06}));
  EXPECT_EQ(m[4219], 0xFF);
  struct { size_t slot; uint32_t target; } slots[] = {
      {1, 4201}, {4, 4201}, {5, 4202}, {12, 4209}, {13, 4201}, {17, 4210}, {18, 4211}, {19, 4201},
      {22, 4214}, {23, 4215}, {24, 4213}, {25, 4201}, {27, 4217}, {28, 4218}, {29, 4216}, {30, 4212}, {34, 4201}};
  // Each slot at 4096 + 3 × slot is a 24-bit little-endian card address of 0x400000 plus the
  // offset in the parameter block. For example, slot 1 is 0x400000 + 4201.
  for (auto s : slots) EXPECT_EQ(U24(m, 4096 + 3 * s.slot), 0x400000 + s.target) << "slot " << s.slot;

  // Menu block, S = 3, K = 1.
  EXPECT_EQ(Slice(m, 16384, 24), Slice(Bytes(kTemplateT1, kTemplateT1 + 166), 0, 24));
  // The menu copies template T1, patching the three bytes at 16408 with the address of M2 + 2.
  // With M2 at 17071 that is 17073.
  EXPECT_EQ(U24(m, 16408), 0x400000u + 17073);  // addr(M2 + 2)
  EXPECT_EQ(Slice(m, 16411, 166 - 27), Slice(Bytes(kTemplateT1, kTemplateT1 + 166), 27, 166 - 27));
  // In the character table at 16804, indexed by character code minus 0x20, 0x97 maps to 0x99 and
  // 'A' to itself.
  EXPECT_EQ(m[16804 + 0x97 - 0x20], 0x99);
  EXPECT_EQ(m[16804 + 'A' - 0x20], 'A');
  EXPECT_EQ(Slice(m, 17028, 30), B({0xEB, 0x42, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA2, 0x42, 0x40, 0xA5, 0x42, 0x40,
                                    0xA8, 0x42, 0x40, 0xAB, 0x42, 0x40, 0xAE, 0x42, 0x40, 0xAF, 0x42, 0x40}));
  EXPECT_EQ(Slice(m, 17058, 6), B({0xE7, 0x54, 0x41, 0, 0, 0}));
  // The positions follow the formulas in the six-design test with S = 3 and N = 1: M1 = 17061 + 3
  // = 17064, M2 = 17071, Q = 17089, Z = 17131. The single page pointer at Z + 42 = 17173 points to
  // 17176.
  EXPECT_EQ(Slice(m, 17064, 7), B({0x06, 0x26, 0x00, 0x00, 0x54, 0x41, 0x00}));  // M1
  EXPECT_EQ(Slice(m, 17071, 18), B({0x06, 0x26, 0x45, 0x40, 0x40, 0xB7, 0x42, 0x40, 0xBD, 0x42, 0x40, 0xBF,
                                    0x42, 0x40, 0x00, 0x00, 0x00, 0x00}));  // M2 and the start table
  EXPECT_EQ(Slice(m, 17089, 42), Bytes(kTemplateT5, kTemplateT5 + 42));
  EXPECT_EQ(Slice(m, 17131, 42), Bytes(42, 0));
  EXPECT_EQ(U24(m, 17173), 0x400000u + 17176);
  Bytes page(kPageSingle[0], kPageSingle[0] + 45);
  page[42] = 0xC1, page[43] = 0x42, page[44] = 0x40;  // addr(Q)
  EXPECT_EQ(Slice(m, 17176, 45), page);
  EXPECT_EQ(Slice(m, 17221, 28), B({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x45, 0x40, 0x40, 0x5C, 0x43, 0x40, 0x5E,
                                    0x43, 0x40, 0, 0, 0, 0, 5, 6, 7}));  // R, colour record, U, colours
  EXPECT_EQ(m[17249], 0xFF);
  // Byte 343 points to R, 357 to the colour record, and 391 to R + 6.
  EXPECT_EQ(U24(m, 343), 0x400000u + 17221);
  EXPECT_EQ(U24(m, 357), 0x400000u + 17233);
  EXPECT_EQ(U24(m, 391), 0x400000u + 17227);

  // Design area: thumbnail tables, thumbnails, stitch pointer table, stitch record.
  EXPECT_EQ(U24(m, 87040), 0x400000u + 87043);
  EXPECT_EQ(Slice(m, 87043, 228), designs[0].thumb);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(U24(m, 87271 + 3 * k), 0x400000u + 87280 + 228 * k);
    EXPECT_EQ(Slice(m, 87280 + 228 * k, 228), Slice(designs[0].colourThumbs, 228 * k, 228));
  }
  EXPECT_EQ(U24(m, 4096), 0x400000u + 87964);
  EXPECT_EQ(U24(m, 87964), 0x400000u + 87967);
  EXPECT_EQ(Slice(m, 87967, 4), Bytes(4, 0));
  // The stitch record starts with 4 zero bytes and is stitchBlock - 3 bytes long. The byte right
  // after it must be 0xFF, not the 0xAB fill.
  EXPECT_EQ(c.result.cardSize, 87967 + g - 3);
  EXPECT_EQ(m[c.result.cardSize], 0xFF);
  EXPECT_EQ(c.result.stitches, designs[0].stitches);
  EXPECT_EQ(c.result.stitches, 9u);  // three colour blocks of three stitches (first move skipped)
}

TEST(BrotherLayout, IdentityAndInfoBlocksInWriteAndSizeMode) {
  auto designs = Designs({1});
  // In write mode the info texts are written at fixed offsets, with the first one padded with
  // spaces through byte 127.
  BrotherInfo info{"Copyright Ann", "Proj", "Version 2.0.0", "2026/12/12"};
  Compiled w = Compile(designs, 524288, false, &info);
  ASSERT_EQ(w.status, 0);
  EXPECT_EQ(std::string(w.image.begin(), w.image.begin() + 13), "Copyright Ann");
  EXPECT_EQ(w.image[13], ' ');
  EXPECT_EQ(w.image[127], ' ');
  EXPECT_EQ(w.image[128], 0x20);
  EXPECT_EQ(w.image[129], 0xFF);
  EXPECT_EQ(w.image[183], 0xF1);
  EXPECT_EQ(std::string(w.image.begin() + 208, w.image.begin() + 212), "Proj");
  EXPECT_EQ(w.image[212], 0xFF);
  EXPECT_EQ(std::string(w.image.begin() + 224, w.image.begin() + 237), "Version 2.0.0");
  EXPECT_EQ(std::string(w.image.begin() + 240, w.image.begin() + 250), "2026/12/12");
  EXPECT_EQ(std::string(w.image.begin() + 256, w.image.begin() + 270), "brother_sewing");
  EXPECT_EQ(Slice(w.image, 270, 3), B({0xFF, 0xFF, 0x5D}));
  EXPECT_EQ(Slice(w.image, 288, 4), B({0x5C, 0x20, 0x01, 0x40}));
  EXPECT_EQ(Slice(w.image, 296, 4), B({0x5C, 0x28, 0x01, 0x40}));
  EXPECT_EQ(Slice(w.image, 304, 4), B({0x5C, 0x30, 0x01, 0x40}));
  EXPECT_EQ(Slice(w.image, 336, 7), B({0, 0, 0, 0, 0, 0, 0x0A}));
  EXPECT_EQ(w.image[356], 0x00);
  EXPECT_EQ(w.image[360], 0x01);
  EXPECT_EQ(w.image[390], 0x00);

  // In size mode "brother_sewing" moves to byte 0 and the upper blocks stay 0xFF. The pointers at
  // 343, 357 and 391 and the card size are the same as in write mode.
  Compiled s = Compile(designs, 524288, true, &info);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(std::string(s.image.begin(), s.image.begin() + 14), "brother_sewing");
  EXPECT_EQ(s.image[16], 0x5D);
  EXPECT_EQ(Slice(s.image, 80, 7), B({0, 0, 0, 0, 0, 0, 0x0A}));
  Bytes upper(128, 0xFF);
  upper[134 - 128] = 0x00;  // the identity block's B+134; nothing of info block 2
  EXPECT_EQ(Slice(s.image, 128, 128), upper);
  EXPECT_EQ(Slice(s.image, 256, 14), Bytes(14, 0xFF));
  EXPECT_EQ(U24(s.image, 343), U24(w.image, 343));  // still at their own offsets
  EXPECT_EQ(U24(s.image, 357), U24(w.image, 357));
  EXPECT_EQ(U24(s.image, 391), U24(w.image, 391));
  EXPECT_EQ(s.result.cardSize, w.result.cardSize);
}

TEST(BrotherLayout, SixDesignsMakeTwoPages) {
  auto designs = Designs({1, 1, 2, 1, 1, 1});
  Compiled c = Compile(designs);
  ASSERT_EQ(c.status, 0);
  // S is the total colour count: 1 + 1 + 2 + 1 + 1 + 1 = 7. With two pages, the page pointers take
  // 6 bytes after Z + 42.
  const size_t n = 6, s = 7, m1 = 17061 + s, m2 = m1 + 6 + n, q = m2 + 16 + 2 * n, z = q + 42;
  const size_t page0 = z + 42 + 6, page1 = page0 + 45, r = page1 + 45;
  EXPECT_EQ(U24(c.image, z + 42), 0x400000u + page0);
  EXPECT_EQ(U24(c.image, z + 45), 0x400000u + page1);
  Bytes full(kPageFull, kPageFull + 45), partial(kPagePartial[0], kPagePartial[0] + 45);
  full[38] = partial[38] = 0x10;
  partial[34] = partial[36] = 5;
  // Both pages carry Q's card address in bytes 42 to 44, little-endian.
  full[42] = partial[42] = uint8_t(0x400000 + q), full[43] = partial[43] = uint8_t((0x400000 + q) >> 8);
  full[44] = partial[44] = 0x40;
  EXPECT_EQ(Slice(c.image, page0, 45), full);
  EXPECT_EQ(Slice(c.image, page1, 45), partial);
  // R begins with the design count.
  EXPECT_EQ(U24(c.image, r), 6u);
  // Start tables: 0, 1, 2, 4, 5, 6 in both places.
  for (size_t at : {m2 + 16, r + 23}) EXPECT_EQ(Slice(c.image, at, 12), B({0, 0, 1, 0, 2, 0, 4, 0, 5, 0, 6, 0}));
  // Stitch records follow one another.
  const size_t d0 = 87040 + 231 * n + 231 * s;
  size_t at = d0 + 3 * n;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(U24(c.image, d0 + 3 * i), 0x400000u + at);
    EXPECT_EQ(Slice(c.image, at, designs[i].record.size()), designs[i].record);
    at += designs[i].stitchBlock - 3;
  }
  EXPECT_EQ(c.result.cardSize, at);
}

TEST(BrotherLayout, CapacityByType) {
  struct { const char* type; uint32_t capacity; } cases[] = {
      {"29F040", 524288}, {"29f400", 524288}, {"28F020", 262144}, {"29C010", 1048576}, {"", 1048576}, {nullptr, 1048576}};
  for (auto c : cases) EXPECT_EQ(BrotherCapacity(c.type), c.capacity) << (c.type ? c.type : "null");
}

TEST(BrotherLayout, BitmapAreaTakesTheFileAndStopsAtTheDesignArea) {
  auto designs = Designs({1});
  Bytes bitmaps(6720);
  // The bitmap file is copied from 24576. The byte after it stays 0xFF, and without a file the
  // area is left 0xFF.
  for (size_t i = 0; i < bitmaps.size(); ++i) bitmaps[i] = uint8_t(i * 7);
  Compiled c = Compile(designs, 524288, false, nullptr, &bitmaps);
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(Slice(c.image, 24576, 6720), bitmaps);
  EXPECT_EQ(c.image[24576 + 6720], 0xFF);
  Compiled none = Compile(designs);
  EXPECT_EQ(Slice(none.image, 24576, 6720), Bytes(6720, 0xFF));
  Bytes huge(100000, 0x11);
  Compiled big = Compile(designs, 524288, false, nullptr, &huge);
  ASSERT_EQ(big.status, 0);
  // 100000 bytes from 24576 would pass the design area, so the copy stops at 87039. The design
  // area's first pointer is still written at 87040.
  EXPECT_EQ(big.image[87039], 0x11);
  EXPECT_EQ(U24(big.image, 87040), 0x400000u + 87043);
}

TEST(BrotherLayout, ListsThatPassTheMenuAreasAreRefused) {
  // 7 designs of 254 colour changes: the colour list passes its 1580 bytes.
  CardDesign many = Designs({1})[0];
  many.changes = 254;
  many.colours.assign(255, 1);
  many.colourThumbs.assign(255 * 228, 0);
  std::vector<CardDesign> colourful(7, many);
  // 7 × 255 = 1785 colour bytes pass 1580; six designs use 1530 and fit.
  EXPECT_EQ(Compile(colourful, 1048576).status, kMsgTooManyDesigns);
  colourful.pop_back();
  EXPECT_EQ(Compile(colourful, 1048576).status, 0);  // 6 x 255 = 1530 fits
  // 450 single-colour designs: the menu block would pass 24576.
  std::vector<CardDesign> crowd(450, Designs({1})[0]);
  EXPECT_EQ(Compile(crowd, 1048576).status, kMsgTooManyDesigns);
  // An empty design list gives its own message.
  EXPECT_EQ(Compile({}, 1048576).status, kMsgNoDesigns);
}

TEST(BrotherLayout, DesignAreaIsCheckedAgainstTheCapacity) {
  CardDesign big = Designs({1})[0];
  big.stitchBlock = 120000;
  big.record.resize(120000 - 3, 0x11);
  // The first 120000-byte block still fits in 262144 bytes, but the second passes the capacity, so
  // design 1 is the one reported.
  auto c = Compile({big, big}, 262144);
  EXPECT_EQ(c.status, kMsgCardFull);
  EXPECT_EQ(c.result.failedDesign, 1u);
  // Thumbnail tables that pass the capacity are refused before anything is laid out there.
  std::vector<CardDesign> crowd(380, Designs({1})[0]);  // 380 fit the menu, not 256 KiB
  // 380 designs need 87040 + 2 × 380 × 231 = 262600 bytes of thumbnail tables, more than 262144
  // but within 524288.
  EXPECT_EQ(Compile(crowd, 262144).status, kMsgCardFull);
  EXPECT_EQ(Compile(crowd, 524288).status, 0);
}

TEST(CardDesigns, MeasureRefusesBadDesigns) {
  Bytes pes = PesOf({Design(2)});
  // The 24-bit little-endian value at byte 8 gives the PEC block's offset p. Byte p + 48 is its
  // colour count, and p + 514 to p + 516 is the stitch block size G.
  const size_t p = U24(pes, 8);
  Bytes bad = pes;
  bad[p + 48] = 255;
  std::vector<CardDesign> out;
  EXPECT_EQ(MeasurePesDesigns(svx::ByteView{bad.data(), bad.size()}, "a", &out), kMsgBadColourCount);
  bad = pes;
  bad[p + 514] = 19, bad[p + 515] = 0, bad[p + 516] = 0;  // G below 20
  EXPECT_EQ(MeasurePesDesigns(svx::ByteView{bad.data(), bad.size()}, "a", &out), kMsgNotRecognised);
  // Cutting the file at any of these points must be refused as not recognised. No failed call may
  // add a design to out.
  for (size_t cut : {size_t(10), p + 40, p + 520, pes.size() - 1}) {
    Bytes shortFile(pes.begin(), pes.begin() + long(cut));
    EXPECT_EQ(MeasurePesDesigns(svx::ByteView{shortFile.data(), shortFile.size()}, "a", &out), kMsgNotRecognised)
        << cut;
  }
  EXPECT_TRUE(out.empty());
}

TEST(CardDesigns, DesignCountIsTheValueAtTwelveForVersionsThatHaveIt) {
  auto three = Measure(PesOf({Design(1), Design(2), Design(3)}, "0060"), "m.pes");
  ASSERT_EQ(three.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    // Version "0060" takes its design count from byte 12. Each row is named by file and design
    // index.
    EXPECT_EQ(PicTableRow(three[i]), "m.pes," + std::to_string(i));
    EXPECT_EQ(three[i].changes, i);
  }
  // "0001" counts one design whatever byte 12 holds.
  Bytes one = PesOf({Design(1), Design(2)}, "0001");
  one[12] = 2;
  EXPECT_EQ(Measure(one).size(), 1u);
}

TEST(CardDesigns, StitchCountFollowsTheRecordWalk) {
  // Record: 4 zero bytes, 13 header bytes, then stitches.
  Bytes rec(17, 0);
  Bytes tail = {0x01, 0x02, 0x81, 0x00, 0x05, 0xFE, 0xB0, 0x02, 0x90, 0x10, 0x91, 0x20, 0x00, 0xFF, 0x01, 0x01};
  rec.insert(rec.end(), tail.begin(), tail.end());
  // G is the record size plus 3, which is 36. The walk covers G - 20 = 16 bytes, exactly the tail,
  // and counts 3 stitches. With G = 22 only the first two bytes are walked, giving one stitch;
  // with G below 20, nothing is walked.
  const uint32_t g = uint32_t(rec.size() + 3);
  EXPECT_EQ(CountRecordStitches(rec.data(), rec.size(), g), 3u);
  EXPECT_EQ(CountRecordStitches(rec.data(), rec.size(), 22), 1u);  // the walk covers G - 20 bytes
  EXPECT_EQ(CountRecordStitches(rec.data(), rec.size(), 19), 0u);
}
