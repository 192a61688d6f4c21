// Converters into HUC: for each format a design built here converts to the HUC image expected
// byte for byte (block table, long moves, colours).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "design/design_errors.h"
#include "design/design_messages.h"
#include "design/huc_converters.h"
#include "support/huc_builder.h"
#include "support/test_home.h"

using namespace svx;
using namespace svxtest;

namespace {

using Converter = svx::DesignConverter;

struct Output {
  int result = 0;
  HucBytes image;
};

// Calls a converter the in-memory way, with a null first argument, the input bytes and a path
// whose base name (SAMPLE by default) becomes the label the expected images carry. Any returned
// buffer is copied and then released with std::free, so converters must hand back memory that
// std::free can release.
Output run(Converter fn, const HucBytes& in, const char* path = "/designs/SAMPLE.xyz") {
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  Output o;
  o.result = fn(nullptr, &buf, &size, path, in.data(), uint32_t(in.size()));
  // With no buffer the image stays empty, so a refused input compares unequal to any expected
  // image.
  if (buf) o.image.assign(buf, buf + size);
  std::free(buf);
  return o;
}

// The HUS design used for HUS and VIP: two jumps, a stitch, a stitch too wide for one byte, a
// colour change, a stitch with the no-x flag, a stitch too tall for one byte, the end.
const std::vector<HusStitch> kHusStitches = {
    {0x81, 5, 10}, {0x81, 7, -2}, {0x80, 10, 5}, {0x80, -128, 0}, {0x84, 0, 0},
    {0x82, 3, -1}, {0x80, 0, -128}, {0x90, 0, 0},
};

// HUS and VIP give the same blocks and differ only in colours, so both tests build their
// expectation here. Y is negated on the way in: jumps (5, 10) and (7, -2) sum to (12, 8) and
// become the long move (12, -8). The stitch (10, 5) gives (22, -13), and -128 in x gives (-106,
// -13), which is where the second block starts. The two 64-unit steps up then reach y 115. The
// no-x stitch adds no movement to these extents.
HucBytes expectedHus(uint8_t first, uint8_t second) {
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 22, s.maxY = 115, s.minX = -106, s.minY = -13;
  // The two jumps are one long move of their sum; -128 in x is split in two.
  s.blocks = {{first, 0, 0, Cat({LongMoveBytes(12, -8), Units({{10, -5}, {-64, 0}, {-64, 0}})})},
              {second, -106, -13, Cat({{0x80, 0x03}, Units({{0, 64}, {0, 64}})})}};
  return BuildHuc(s);
}

TEST(HucConverters, HusGathersJumpsAndMapsColours) {
  HucBytes colours;
  // One little-endian 16-bit entry per block, in block order.
  svx::AppendLe16(colours, 3), svx::AppendLe16(colours, 23);  // HUS 3 and 23 are HUC 3 and 41
  // The final false here, against true in the VIP tests, chooses the HUS form of the file built
  // around the same stitches.
  Output o = run(HUS2HUC, BuildHusFile(kHusStitches, colours, 2, false));
  EXPECT_EQ(o.result, 7);
  EXPECT_EQ(o.image, expectedHus(3, 41));
}

// Scrambling and unscrambling are checked as inverses on the same twelve bytes before the VIP
// converter is run on a scrambled table.
TEST(HucConverters, VipUnscramblesTheColourTable) {
  // The published example of the scrambling.
  const uint8_t stored[] = {0x48, 0x70, 0xDD, 0xB2, 0x77, 0x07, 0x05, 0xC3, 0x48, 0x0E, 0xD6, 0x7A};
  const uint8_t plain[] = {0x66, 0xBA, 0x49, 0x00, 0xFD, 0xD9, 0xDE, 0x00, 0xF0, 0xF0, 0xF0, 0x00};
  uint8_t got[12];
  VipUnscramble(stored, got, 12);
  EXPECT_EQ(0, std::memcmp(got, plain, 12));
  uint8_t back[12];
  VipScramble(plain, back, 12);
  EXPECT_EQ(0, std::memcmp(back, stored, 12));

  // Entries are four bytes, three colour bytes and one zero, so two blocks need eight bytes. Red
  // and the grey come out as HUC 3 and 6 in expectedHus(3, 6).
  const uint8_t rgb[8] = {255, 0, 0, 0, 128, 128, 128, 0};  // Viking 3 and 6
  HucBytes table(8);
  VipScramble(rgb, table.data(), 8);
  Output o = run(VIP2HUC, BuildHusFile(kHusStitches, table, 2, true));
  EXPECT_EQ(o.result, 7);
  EXPECT_EQ(o.image, expectedHus(3, 6));
}

// The image starts with a 29-byte header followed by one 7-byte entry per block, and byte 2 of
// each entry is the colour. Block 0 is at 29 and block 1 at 36. The one-entry table covers only
// block 0, so block 1 falls back to 1 % 29 + 1 = 2.
TEST(HucConverters, VipBlocksBeyondTheTableTakeTheDefaultColour) {
  std::vector<HusStitch> st = {{0x80, 1, 1}, {0x84, 0, 0}, {0x80, 1, 1}, {0x90, 0, 0}};
  const uint8_t rgb[4] = {0, 0, 255, 0};
  HucBytes table(4);
  VipScramble(rgb, table.data(), 4);
  Output o = run(VIP2HUC, BuildHusFile(st, table, 1, true));
  ASSERT_GT(o.image.size(), 40u);
  EXPECT_EQ(o.image[29 + 2], 1);      // matched blue
  EXPECT_EQ(o.image[36 + 2], 1 % 29 + 1);  // block 1 has no entry: (1 mod 29) + 1
}

// Builds an SHV file by hand. The name length goes at 86 and the name at 87. The 8 zero bytes are
// the extents, which the converter must not trust. Each entry gives a unit count, a colour and a
// big-endian start. The first block's 5 is its long move (4 units) plus one unit, and the second
// block's 1 is its single unit.
HucBytes shvFile(const std::string& name, uint8_t c1, uint8_t c2) {
  HucBytes f(200, 0);
  std::memcpy(f.data(), "Embroidery disk ", 16);
  f[86] = uint8_t(name.size());
  std::memcpy(f.data() + 87, name.data(), name.size());
  HucBytes data1 = Cat({LongMoveBytes(5, 6), Units({{1, 2}})}), data2 = Units({{3, 4}});
  f.insert(f.end(), {2, 0xC4, 0x28, 0x00, 0x30, 0x00, 0x00});
  f.insert(f.end(), 8, 0);  // extents that disagree with the stitches
  svx::AppendBe32(f, 6);
  auto entry = [&](uint32_t len, uint8_t colour, int x, int y) {
    svx::AppendBe32(f, len);
    f.push_back(colour);
    f.insert(f.end(), 5, 0);
    svx::AppendBe16(f, x);
    svx::AppendBe16(f, y);
  };
  entry(5, c1, 0, 0);
  entry(1, c2, 6, 8);
  return Cat({f, data1, data2});
}

TEST(HucConverters, ShvSectionBecomesHucWithNameAndExtents) {
  Output o = run(SHV2HUC, shvFile("AVeryLongDesignName", 7, 9));
  HucLayout s;
  s.label = "AVeryLongDesignN";  // cut to 16
  // The extents come from the stitches, not the header. The long move reaches (5, 6) and the unit
  // reaches (6, 8), where block 2 starts. Block 2's (3, 4) then reaches (9, 12). The origin is not
  // included.
  s.maxX = 9, s.maxY = 12, s.minX = 5, s.minY = 6;
  s.blocks = {{7, 0, 0, Cat({LongMoveBytes(5, 6), Units({{1, 2}})})}, {9, 6, 8, Units({{3, 4}})}};
  EXPECT_EQ(o.result, 6);
  EXPECT_EQ(o.image, BuildHuc(s));
}

// EXP pairs are signed bytes. 0x80 0x04 makes the next pair a jump, so (20, 0) and (10, 10) merge
// into the long move (30, -10). 0x80 0x01 with its 00 00 pair is a colour change, and colours are
// numbered 1, 2 in block order. Block 2 starts at (10+30+2, -5-10-2) = (42, -17).
TEST(HucConverters, ExpColourChangesJumpsAndNumbering) {
  HucBytes f = {0x0A, 0x05, 0x80, 0x04, 0x14, 0x00, 0x80, 0x04, 0x0A, 0x0A, 0x02, 0x02,
                0x80, 0x01, 0x00, 0x00, 0x01, 0xFF};
  Output o = run(EXP2HUC, f);
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 43, s.maxY = -5, s.minX = 10, s.minY = -17;
  s.blocks = {{1, 0, 0, Cat({Units({{10, -5}}), LongMoveBytes(30, -10), Units({{2, -2}})})}, {2, 42, -17, Units({{1, 1}})}};
  EXPECT_EQ(o.image, BuildHuc(s));
}

// Each loop adds a colour change and a stitch, giving 30 blocks. Numbers run 1 to 29 and then wrap
// back to 1.
TEST(HucConverters, ExpThirtyBlocksWrapTheNumbering) {
  HucBytes f = {0x01, 0x01};
  for (int k = 0; k < 29; ++k) f.insert(f.end(), {0x80, 0x01, 0x00, 0x00, 0x01, 0x01});
  Output o = run(EXP2HUC, f);
  ASSERT_EQ(o.image.at(0), 30);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(o.image[29 + 7 * k + 2], k < 29 ? k + 1 : 1) << k;
}

// The u32 at 252 is set to the file length before the colour table is appended, so it points at
// that table, and byte 0x27 gives the table's two entries. The long move (1, 151) and unit (10,
// -5) put block 2 at (11, 146), and its (1, -1) sets the maxima at (12, 146) and the minima at
// (11, 145).
TEST(HucConverters, XxxEscapesAndRgbTable) {
  HucBytes f(256, 0);
  HucBytes rec = {0x7F, 0x01, 0x00, 0x00, 0x7E, 0x01, 0x00, 0x69, 0xFF, 0x0A, 0x05,
                  0x7F, 0x08, 0x7F, 0x17, 0x01, 0x01};
  f.insert(f.end(), rec.begin(), rec.end());
  svx::StoreLe32(f.data() + 252, uint32_t(f.size()));
  f[0x27] = 2;
  f.insert(f.end(), {0x7F, 0x7F, 0x03, 0x14, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
  Output o = run(XXX2HUC, f);
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 12, s.maxY = 146, s.minX = 11, s.minY = 145;
  s.blocks = {{3, 0, 0, Cat({LongMoveBytes(1, 151), Units({{10, -5}})})}, {1, 11, 146, Units({{1, -1}})}};
  EXPECT_EQ(o.image, BuildHuc(s));
}

// 0x80 0x02 makes the next pair a jump, 0x80 0x01 starts the next block and 0x80 0x10 ends the
// records.
const HucBytes kJanomeRecords = {0x80, 0x02, 0x05, 0x05, 0x0A, 0x05, 0x80, 0x01, 0x01, 0x01, 0x80, 0x10};

// The u32 at 0 is 132 = 116 + 16, which is where the records start after the two colour numbers
// and the two zero words.
HucBytes jefFile(uint32_t stitches, const HucBytes& records = kJanomeRecords) {
  HucBytes f(116, 0);
  svx::StoreLe32(f.data() + 0, 132);
  svx::StoreLe32(f.data() + 24, 2);
  svx::StoreLe32(f.data() + 28, stitches);
  svx::AppendLe32(f, 3), svx::AppendLe32(f, 10);  // Janome 3 and 10 are HUC 5 and 3
  svx::AppendLe32(f, 0), svx::AppendLe32(f, 0);
  return Cat({f, records});
}

TEST(HucConverters, JefAndSewRecords) {
  Output jef = run(JEF2HUC, jefFile(4));
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 16, s.maxY = -5, s.minX = 5, s.minY = -11;
  // Block 2 starts at (5+10, -5-5) = (15, -10).
  s.blocks = {{5, 0, 0, Cat({LongMoveBytes(5, -5), Units({{10, -5}})})}, {3, 15, -10, Units({{1, -1}})}};
  EXPECT_EQ(jef.image, BuildHuc(s));

  // The SEW header is 7544 bytes, with the colour count at 0 and colour numbers at 2 and 4. Every
  // position is shifted by (-175, -100), so block 2 starts at (-175+15, -100-10) = (-160, -110).
  HucBytes sew(7544, 0);
  sew[0] = 2, sew[2] = 3, sew[4] = 10;
  sew[50] = 2, sew[52] = 1;  // per-colour stitch counts
  Output o = run(SEW2HUC, Cat({sew, kJanomeRecords}));
  s.maxX = -159, s.maxY = -105, s.minX = -170, s.minY = -111;
  s.blocks[0].x = -175, s.blocks[0].y = -100;  // SEW positions start at (-175, -100)
  s.blocks[1].x = -160, s.blocks[1].y = -110;
  EXPECT_EQ(o.image, BuildHuc(s));
}

// Clearing first means the message checked at the end can only come from this call. 0x80 0x81
// makes (20, 0) a jump, and 0x80 0x01 starts the second block. The 0x80 0x55 pair leaves message
// 177, yet the pair after it still comes out as the unit (3, -3). Block 2 starts at (10+20+1,
// -5-1) = (31, -6).
TEST(HucConverters, BacControlPairsAndProblemReport) {
  HucBytes f(8, 0);
  svx::AppendBe32(f, 12);
  HucBytes rec = {0x0A, 0x05, 0x80, 0x81, 0x14, 0x00, 0x01, 0x01, 0x80, 0x01, 0x02, 0x02, 0x80, 0x55, 0x03, 0x03};
  ClearLastDesignMessage();
  Output o = run(BAC2HUC, Cat({f, rec}));
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 36, s.maxY = -5, s.minX = 10, s.minY = -11;
  s.blocks = {{1, 0, 0, Cat({Units({{10, -5}}), LongMoveBytes(20, 0), Units({{1, -1}})})},
              {2, 31, -6, Units({{2, -2}, {3, -3}})}};
  EXPECT_EQ(o.image, BuildHuc(s));
  EXPECT_EQ(LastDesignMessage().number, 177);
}

// The records sit after 32 + 12 + 1008 bytes. 0x82 0x00 turns the following (20, 0) into the long
// move. All stitches stay in one block with colour 3.
TEST(HucConverters, EplStreamColoursAndJumps) {
  HucBytes f;
  svx::AppendLe32(f, 7), svx::AppendLe32(f, 1);
  f.resize(32 + 12 + 2 * 504, 0);
  f.insert(f.end(), {0x00, 0x00, 0x00, 0xFF, 0x0A, 0x05, 0x82, 0x00, 0x14, 0x00, 0x01, 0x01, 0x81, 0x00});
  Output o = run(EPL2HUC, f);
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 31, s.maxY = -5, s.minX = 10, s.minY = -6;
  s.blocks = {{3, 0, 0, Cat({Units({{10, -5}}), LongMoveBytes(20, 0), Units({{1, -1}})})}};
  EXPECT_EQ(o.image, BuildHuc(s));
}

// Each block is framed by 00 05 00 and a big-endian body length. The body holds the start, the RGB
// colour, fixed fields, and a big-endian byte count ahead of the stitch bytes.
HucBytes vp3Block(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, const HucBytes& stitches) {
  HucBytes body;
  svx::AppendBe32(body, uint32_t(x)), svx::AppendBe32(body, uint32_t(y));
  body.insert(body.end(), {0x01, 0x00, r, g, b, 0x00, 0x00, 0x00, 0x05, 0x28});
  body.insert(body.end(), {0x00, 0x02, 'A', 'B', 0x00, 0x00, 0x00, 0x00});
  body.insert(body.end(), 8, 0);
  body.insert(body.end(), {0x00, 0x01, 0x00});
  svx::AppendBe32(body, uint32_t(stitches.size()));
  body.insert(body.end(), stitches.begin(), stitches.end());
  body.push_back(0x00);
  HucBytes blk = {0x00, 0x05, 0x00};
  svx::AppendBe32(blk, uint32_t(body.size()));
  return Cat({blk, body});
}

// Starts are divided by 100 and y is negated, so (1000, -2000) becomes the opening long move (10,
// 20). 0x80 0x01 takes the 16-bit pair 0x00C8 0xFF38, which is (200, -200), and this becomes the
// long move (200, 200). Block 1 ends at (221, 214). The second block's absolute start (0, 0)
// becomes the long move (-221, -214), so its unit reaches the minima (2, -2).
TEST(HucConverters, Vp3BlocksStartsAndLongMoves) {
  HucBytes f = {'%', 'v', 's', 'm', '%', 0x00, 0x00, 0x04, 0x00, 'A', 0x00, 'B'};
  f = Cat({f, vp3Block(1000, -2000, 255, 0, 0, {0x0A, 0x05, 0x80, 0x01, 0x00, 0xC8, 0xFF, 0x38, 0x80, 0x02, 0x01, 0x01}),
           vp3Block(0, 0, 0, 0, 255, {0x02, 0x02})});
  Output o = run(VP32HUC, f);
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 221, s.maxY = 214, s.minX = 2, s.minY = -2;
  s.blocks = {{3, 0, 0, Cat({LongMoveBytes(10, 20), Units({{10, -5}}), LongMoveBytes(200, 200), Units({{1, -1}})})},
              {1, 221, 214, Cat({LongMoveBytes(-221, -214), Units({{2, -2}})})}};
  EXPECT_EQ(o.image, BuildHuc(s));
}

TEST(HucConverters, EmdThroughVipWithAndWithoutColourFile) {
  HucLayout s;
  s.label = "SAMPLE";
  s.maxX = 31, s.maxY = -5, s.minX = 10, s.minY = -6;
  s.blocks = {{1, 0, 0, Cat({Units({{10, -5}}), LongMoveBytes(20, 0), Units({{0, 0}})})}, {2, 30, -5, Units({{1, -1}})}};
  Output o = run(EMD2HUC, EmdFile());
  EXPECT_EQ(o.image, BuildHuc(s));

  const std::string& dir = testHome();
  // With a .col file beside the input path, the blocks take red as HUC 3 and blue as HUC 1.
  // Without it they keep 1 and 2.
  std::ofstream(dir + "/SAMPLE.col") << "2\r\n1,255,0,0\r\n2,0,0,255\r\n";
  o = run(EMD2HUC, EmdFile(), (dir + "/SAMPLE.emd").c_str());
  s.blocks[0].colour = 3, s.blocks[1].colour = 1;
  EXPECT_EQ(o.image, BuildHuc(s));
}

}  // namespace
