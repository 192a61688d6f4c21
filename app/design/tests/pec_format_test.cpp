/*
 * Checks the PEC readers against hand-written byte strings and against files from the test
 * builder. It decodes single steps and whole items, then counts records and parses a design
 * block's header in both layouts. It also walks from one design to the next, reads part numbers,
 * and checks the signature along with the error code each rejected image leaves behind.
 */
#include "design/pec_format.h"

#include <gtest/gtest.h>

#include "support/pes_builder.h"
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/pec_writer.h"

using namespace svx;
using namespace svxtest;

namespace {

// Wraps a byte vector as a view over its whole length.
ByteView view(const Bytes& b) { return ByteView{b.data(), b.size()}; }

TEST(PecDecode, StepValues) {
  struct Case { Bytes bytes; int32_t value; bool isLong; };
  // A short step reads its seven low bits as a signed value, so 0x40 is -64 and 0x7F is -1. A long
  // step joins the low nibble of its first byte with the second byte into twelve signed bits, so
  // 0x89 0x00 is 0x900, which less 4096 is -1792.
  const Case cases[] = {
      {{0x00}, 0, false},        {{0x3F}, 63, false},          {{0x40}, -64, false},
      {{0x7F}, -1, false},       {{0x80, 0x40}, 64, true},     {{0x89, 0x00}, -1792, true},
      {{0x87, 0x00}, 1792, true}, {{0x87, 0xFF}, 2047, true},  {{0x88, 0x00}, -2048, true},
      {{0xB9, 0x00}, -1792, true},  // trim and jump flags do not change the value
      {{0xFE}, -2, false},
  };
  for (const Case& c : cases) {
    int32_t v = 99;
    bool isLong = false;
    uint8_t high = 0;
    size_t len = 0;
    ASSERT_TRUE(DecodePecStep(view(c.bytes), 0, c.bytes.size(), &v, &isLong, &high, &len));
    EXPECT_EQ(v, c.value) << int(c.bytes[0]);
    EXPECT_EQ(isLong, c.isLong);
    EXPECT_EQ(len, c.bytes.size());
  }
  // 0x85 begins a long step, but the limit allows only one byte, so decoding has to fail rather
  // than read past it.
  Bytes cut = {0x85};
  int32_t v;
  bool l;
  uint8_t h;
  size_t n;
  EXPECT_FALSE(DecodePecStep(view(cut), 0, 1, &v, &l, &h, &n));
}

TEST(PecDecode, ItemsAndEndCodes) {
  // 00 00 is a record of two zero steps; 00 FF ends; FE B0 n and B0 01 are colour changes.
  Bytes d = {0x00, 0x00, 0xFE, 0xB0, 0x02, 0xB0, 0x01, 0x90, 0x10, 0x05, 0x00, 0xFF};
  ByteView v = view(d);
  PecItem it = DecodePecItem(v, 0, d.size());
  EXPECT_EQ(it.kind, PecItemKind::Stitch);
  EXPECT_EQ(it.length, 2u);
  it = DecodePecItem(v, 2, d.size());
  EXPECT_EQ(it.kind, PecItemKind::ColourChange);
  EXPECT_EQ(it.length, 3u);
  it = DecodePecItem(v, 5, d.size());
  EXPECT_EQ(it.kind, PecItemKind::ColourChange);
  EXPECT_EQ(it.length, 2u);
  // At offset 7, 0x90 0x10 is a long x step of 16 and 0x05 a short y step; the flag bits of 0x90
  // come back as 0x10.
  it = DecodePecItem(v, 7, d.size());
  EXPECT_EQ(it.kind, PecItemKind::Stitch);
  EXPECT_EQ(it.dx, 16);
  EXPECT_EQ(it.dy, 5);
  EXPECT_EQ(it.flags, 0x10);
  EXPECT_EQ(DecodePecItem(v, 10, d.size()).kind, PecItemKind::End);  // 00 FF
  EXPECT_EQ(DecodePecItem(v, 11, d.size()).kind, PecItemKind::End);  // FF
  EXPECT_EQ(DecodePecItem(v, 7, 9).kind, PecItemKind::End);          // cut record
}

TEST(PecDecode, CountRecords) {
  // The walk finds two long steps (4 bytes), then a short pair, skips the colour change, then a
  // long x with a short y, and stops at 00 FF, so the trailing 0x01 is never counted.
  Bytes d = {0x90, 0x10, 0x90, 0x20, 0x05, 0x05, 0xFE, 0xB0, 0x02, 0x91, 0x00, 0x01, 0x00, 0xFF, 0x01};
  EXPECT_EQ(CountPecRecords(d.data(), d.size()), 3);
  EXPECT_EQ(CountPecRecords(d.data(), 4), 1);   // the length stops the walk
  EXPECT_EQ(CountPecRecords(d.data(), 5), 1);   // half a record is not counted
  // Two zero steps still make one record before the end code.
  Bytes z = {0x00, 0x00, 0x00, 0xFF};
  EXPECT_EQ(CountPecRecords(z.data(), z.size()), 1);
}

TEST(PecBlockParse, CurrentAndOlderLayout) {
  PecDesign s = SquareDesign();
  Bytes f = BuildPecFile({s});
  PecBlock b;
  // A parsed block returns 0; stitch data starts 528 bytes into a current block and 525 into an
  // older one.
  ASSERT_EQ(ParsePecBlock(view(f), kPecFileBlock, &b), 0u);
  EXPECT_FALSE(b.olderLayout);
  EXPECT_EQ(b.width, 310u);
  EXPECT_EQ(b.height, 320u);
  EXPECT_EQ(b.colourBlocks, 2u);
  EXPECT_EQ(b.stitchStart, kPecFileBlock + 528);
  // With one design, the next block would begin exactly at the end of the file.
  EXPECT_EQ(b.next, f.size());

  s.olderLayout = true;
  s.width = 1230;
  s.height = 450;
  Bytes old = BuildPecFile({s});
  ASSERT_EQ(ParsePecBlock(view(old), kPecFileBlock, &b), 0u);
  EXPECT_TRUE(b.olderLayout);
  EXPECT_EQ(b.width, 1230u);  // 10 x byte 519
  EXPECT_EQ(b.height, 450u);
  EXPECT_EQ(b.stitchStart, kPecFileBlock + 525);
}

TEST(PecBlockParse, WalkStaysInsideTheData) {
  PecDesign a = SquareDesign(), c = SquareDesign(50);
  c.colours = {7};
  Bytes f = BuildPecFile({a, c});
  PecBlock b;
  // Designs are counted from 0, so 1 reaches the second; 2 and the largest index must stop at the
  // end of the data.
  ASSERT_EQ(WalkToPecDesign(view(f), kPecFileBlock, 1, &b), 0u);
  EXPECT_EQ(b.width, 60u);
  EXPECT_EQ(WalkToPecDesign(view(f), kPecFileBlock, 2, &b), uint32_t(kErrOffsetBeyondEnd));
  EXPECT_EQ(WalkToPecDesign(view(f), kPecFileBlock, 0xFFFFFFFFu, &b), uint32_t(kErrOffsetBeyondEnd));
  // A thumbnail offset pointing far away makes the next block unreachable.
  Bytes bad = f;
  bad[kPecFileBlock + 514 + 2] = 0x3F;
  EXPECT_EQ(WalkToPecDesign(view(bad), kPecFileBlock, 1, &b), uint32_t(kErrOffsetBeyondEnd));
  Bytes noLabel = f;
  noLabel[kPecFileBlock] = 'X';
  EXPECT_EQ(ParsePecBlock(view(noLabel), kPecFileBlock, &b), uint32_t(kErrNoLabel));
  // A view cut at 300 bytes leaves the block header short.
  EXPECT_EQ(ParsePecBlock(ByteView{f.data(), 300}, kPecFileBlock, &b), uint32_t(kErrOffsetBeyondEnd));
}

TEST(PecBlockParse, PartNumber) {
  PecDesign s = SquareDesign();
  for (int frame = 1; frame <= 3; ++frame) {
    s.firstThumb = PecFrame(frame);
    Bytes f = BuildPecFile({s});
    PecBlock b;
    ASSERT_EQ(ParsePecBlock(view(f), kPecFileBlock, &b), 0u);
    EXPECT_EQ(PecDesignPart(view(f), b), frame);
    EXPECT_EQ(PecThumbnailPart(PecFrame(frame)), frame);
  }
  EXPECT_EQ(PecThumbnailPart(PecFrame(kFramePlain)), 0);
  // Without a thumbnail frame, the part number comes from byte 36; a space there gives 0.
  s.firstThumb = nullptr;
  s.partByte = 1;  // byte 36 holds the part number less one
  Bytes f = BuildPecFile({s});
  PecBlock b;
  ASSERT_EQ(ParsePecBlock(view(f), kPecFileBlock, &b), 0u);
  EXPECT_EQ(PecDesignPart(view(f), b), 2);
  s.partByte = ' ';
  f = BuildPecFile({s});
  ASSERT_EQ(ParsePecBlock(view(f), kPecFileBlock, &b), 0u);
  EXPECT_EQ(PecDesignPart(view(f), b), 0);
}

TEST(PecValidate, Signature) {
  Bytes good = BuildPecFile({SquareDesign()});
  EXPECT_EQ(ValidatePecFile(good.data(), good.size()), 0);
  Bytes lower = good;
  std::memcpy(lower.data(), "#pec", 4);
  EXPECT_EQ(ValidatePecFile(lower.data(), lower.size()), 0);

  struct Case { Bytes bytes; uint32_t error; };
  // Byte 1 lies in the signature, byte 9 in the label, and byte 524 in the thumbnail offset that
  // starts at 522.
  Bytes notPec = good; notPec[1] = 'X';
  Bytes noLa = good; noLa[9] = 'B';
  Bytes farThumb = good; farThumb[522 + 2] = 0x20;
  // A 15-byte image is too short for the header, and a 522-byte one ends before the thumbnail
  // offset.
  const Case cases[] = {
      {Bytes(good.begin(), good.begin() + 15), kErrShortHeader},
      {notPec, kErrNotPec},
      {noLa, kErrNoLabel},
      {Bytes(good.begin(), good.begin() + 522), kErrShortHeader},
      {farThumb, kErrOffsetBeyondEnd},
  };
  for (const Case& c : cases) {
    // Clearing the error first keeps a code from an earlier case from passing this one.
    DesignSetLastError(0);
    EXPECT_EQ(ValidatePecFile(c.bytes.data(), c.bytes.size()), -1);
    EXPECT_EQ(DesignGetLastError(), c.error);
  }
}

}  // namespace
