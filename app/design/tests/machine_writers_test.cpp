// The encoders of machine formats: byte-exact cases for each, and round trips of every sample
// and fixture design through each format and back through our own readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "design/conversion.h"
#include "design/design_encoders.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/huc_route.h"
#include "design/thread_colours.h"
#include "support/dst_builder.h"
#include "support/huc_builder.h"
#include "design/tests/needle_trace.h"

namespace fs = std::filesystem;
using svxtest::HucBytes;

namespace {

// Joins the sample folder onto SVX_SOURCE_DIR; designs() skips it with no failure when it is not a
// directory.
fs::path sampleDir() { return fs::path(SVX_SOURCE_DIR) / ".." / "shared" / "samples" / "real"; }
// Fixture designs kept in the source tree; like the sample folder, a missing one is skipped in
// designs().
fs::path fixtureDir() { return fs::path(SVX_SOURCE_DIR) / "app" / "design" / "tests" / "fixtures"; }

svx::ByteView view(const HucBytes& b) { return svx::ByteView{b.data(), b.size()}; }

// One block of colour 1 starting at the origin; the extents centre the design on (175, 100),
// where the SEW origin then lies at (0, 0).
HucBytes oneBlock(const HucBytes& units, int minX = 0, int maxX = 350, int minY = 0, int maxY = 200) {
  svxtest::HucLayout l;
  l.label = "CASE";
  l.minX = minX, l.maxX = maxX, l.minY = minY, l.maxY = maxY;
  // A single block with colour 1 that starts at (0, 0), so every byte the encoder writes after its
  // opening comes from these units.
  l.blocks = {{.colour = 1, .x = 0, .y = 0, .data = units}};
  return svxtest::BuildHuc(l);
}

// The same, centred on the origin, where DST, TAP and EXP start: no opening move.
HucBytes centred(const HucBytes& units) { return oneBlock(units, -100, 100, -100, 100); }

// Reads the list two at a time as (x, y) and appends one stitch unit for each pair; {1, 3, 1, 3}
// gives two units.
HucBytes units(std::initializer_list<int> xy) {
  HucBytes d;
  for (auto it = xy.begin(); it != xy.end(); it += 2) svxtest::Unit(d, *it, *(it + 1));
  return d;
}
// A single long move of (x, y) as one HUC piece, so a case can test how each encoder splits or
// drops it.
HucBytes longMove(int x, int y) {
  HucBytes d;
  svxtest::LongMove(d, x, y);
  return d;
}
// Takes a by value and appends b, so cases can chain pieces such as HucBytes{0x80, 0x05} +
// units({1, 1}).
HucBytes operator+(HucBytes a, const HucBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the Janome stream ----

struct StreamCase {
  const char* name;
  HucBytes units;
  HucBytes stream;  // after the opening move 80 02 00 00, before the end 80 10
};

// Each case puts its units in oneBlock, whose block start is the SEW origin, so every stream opens
// with the move of zero 80 02 00 00.
TEST(SewWriter, StreamCases) {
  const StreamCase kCases[] = {
      {"stitch, y upwards", units({10, 20}), {0x0A, 0xEC}},
      {"y of -128 in two halves", units({10, -128}), {0x05, 0x40, 0x05, 0x40}},
      {"80 05 moves nothing", HucBytes{0x80, 0x05} + units({1, 1}), {0x01, 0xFF}},
      {"move of 254", longMove(254, -254), {0x80, 0x02, 0x7F, 0x7F, 0x80, 0x02, 0x7F, 0x7F}},
      {"move of zero", longMove(0, 0) + units({2, 0}), {0x02, 0x00}},
      {"80 03 opening a block left out, later a stitch in place",
       HucBytes{0x80, 0x03} + units({3, 0}) + HucBytes{0x80, 0x03}, {0x03, 0x00, 0x00, 0x00}},
      {"80 00 a stitch in place", HucBytes{0x80, 0x00}, {0x00, 0x00}},
  };
  for (const StreamCase& c : kCases) {
    SCOPED_TRACE(c.name);
    svx::JanomeStream s;
    ASSERT_EQ(svx::EncodeSewStream(view(oneBlock(c.units)), &s), 0);
    const HucBytes want = HucBytes{0x80, 0x02, 0x00, 0x00} + c.stream + HucBytes{0x80, 0x10};
    EXPECT_EQ(s.bytes, want);
    // Records count two-byte pairs, so a four-byte move counts as two: "stitch, y upwards" is 4 +
    // 2 + 2 = 8 bytes, 4 records.
    EXPECT_EQ(s.records, want.size() / 2);
    // With a single block, the per-block list holds one count, equal to the whole stream's
    // records.
    EXPECT_EQ(s.blockRecords, std::vector<uint32_t>{uint32_t(want.size() / 2)});
  }
}

// Two blocks, the second empty; the first starting away from the SEW origin, by more than a
// move can carry; per-block counts at 50 adding up to the stream's records.
TEST(SewWriter, FileByteForByte) {
  svxtest::HucLayout l;
  l.label = "SEW";
  // The centre (0, 0) places the SEW origin at (-175, -100); the first block starts at (10, 0),
  // 185 across and 100 down from it.
  l.minX = -100, l.maxX = 100, l.minY = -50, l.maxY = 50;  // centre (0, 0): origin (-175, -100)
  l.blocks = {{.colour = 3, .x = 10, .y = 0, .data = units({1, -1})}, {.colour = 0, .x = 11, .y = -1, .data = {}}};
  std::vector<uint8_t> f;
  // The return value is the stream's record count: 14 stream bytes make 7 pairs, end included.
  ASSERT_EQ(svx::EncodeSew(view(svxtest::BuildHuc(l)), nullptr, &f), 7);
  // A fixed header of 7544 bytes comes before the stream, so the stream is the last 14 bytes.
  ASSERT_EQ(f.size(), 7544u + 14);
  svx::ByteView v{f.data(), f.size()};
  // The header opens with the block count, 2, and then one Janome code for each block's HUC
  // colour.
  EXPECT_EQ(v.u16le(0), 2u);
  EXPECT_EQ(v.u16le(2), svx::HucColourToJanome(3));
  EXPECT_EQ(v.u16le(4), svx::HucColourToJanome(0));
  EXPECT_EQ(v.u16le(50), 6u);  // two moves, a stitch, the change
  EXPECT_EQ(v.u16le(52), 1u);  // the end
  size_t nonZero = 0;
  // Apart from the block count, the two colours and the two counts at 50 and 52, every header byte
  // up to 7544 is zero.
  for (size_t k = 6; k < 7544; ++k) nonZero += f[k] != 0 && k != 50 && k != 52;
  EXPECT_EQ(nonZero, 0u);
  const HucBytes stream(f.begin() + 7544, f.end());
  // The 185 across is beyond a move's 127, so it goes as 127 then 58; the 100 down is written as
  // 0x9C (-100) because SEW's y points up. Then the stitch 01 01, the change 80 01 and the end.
  EXPECT_EQ(stream, (HucBytes{0x80, 0x02, 0x7F, 0x00, 0x80, 0x02, 0x3A, 0x9C, 0x01, 0x01, 0x80, 0x01, 0x80, 0x10}));
  EXPECT_GE(svx::CheckSew(v), 0);
}

// Sixteen blocks are one more than SEW holds: the encoder refuses them, names the limit 15 and
// writes nothing; with fifteen it succeeds.
TEST(SewWriter, RefusesMoreColourBlocksThanSewHolds) {
  svxtest::HucLayout l;
  for (int k = 0; k < 16; ++k) l.blocks.push_back({.colour = uint8_t(k), .x = 0, .y = 0, .data = units({1, 1})});
  std::vector<uint8_t> f;
  EXPECT_EQ(svx::EncodeSew(view(svxtest::BuildHuc(l)), nullptr, &f), svx::kHucTooManyColours);
  EXPECT_NE(std::string(LastConversionProblem()).find("15"), std::string::npos);
  EXPECT_TRUE(f.empty());
  l.blocks.pop_back();
  EXPECT_GT(svx::EncodeSew(view(svxtest::BuildHuc(l)), nullptr, &f), 0);
}

// Every HUC colour from 0 to 28 must map to a Janome code below 79. The way back to the same HUC
// colour is required only where some Janome code maps to that colour.
TEST(SewWriter, JanomeCodesComeBackAsTheirHucColours) {
  for (int huc = 0; huc <= 28; ++huc) {
    SCOPED_TRACE(huc);
    const uint8_t code = svx::HucColourToJanome(uint8_t(huc));
    EXPECT_LT(code, 79);
    bool mapped = false;
    for (int j = 0; j < 79; ++j) mapped = mapped || svx::MapJanomeToHuc(j) == huc;
    if (mapped) {
      EXPECT_EQ(svx::MapJanomeToHuc(code), huc);
    }
  }
}

// ---- JEF ----

TEST(JefWriter, HeaderFilled) {
  // 300 x 200 around a centre at (50, 0): the 50 x 50 hoop; the stream opens at the centre.
  const HucBytes huc = oneBlock(units({10, 20}), -100, 200, -100, 100);
  std::vector<uint8_t> f;
  // Four records: the four-byte move counts two, then the stitch and the end, the same count the
  // header holds at 28.
  ASSERT_EQ(svx::EncodeJef(view(huc), nullptr, &f), 4);
  svx::ByteView v{f.data(), f.size()};
  // 124 is where the stream starts: with one colour the stream offset is 8 * 1 + 116, the offset
  // the needle test's JEF reader uses.
  EXPECT_EQ(v.u32le(0), 124u);
  EXPECT_EQ(v.u32le(4), 10u);
  for (size_t k = 8; k < 22; ++k) EXPECT_TRUE(std::isdigit(f[k])) << k;
  EXPECT_EQ(v.u32le(24), 1u);
  EXPECT_EQ(v.u32le(28), 4u);
  EXPECT_EQ(v.u32le(32), 1u);  // hoop C, 50 x 50
  // The reach from the centre (50, 0) to each extent: 50 - (-100) = 150 and 200 - 50 = 150 across,
  // 100 each way up and down.
  const int32_t reach[] = {150, 100, 150, 100};
  // Each hoop's room is its half size less the reach on that side: for the 50 x 50 hoop, 250 - 150
  // = 100 and 250 - 100 = 150.
  const int32_t rooms[4][4] = {{400, 450, 400, 450}, {100, 150, 100, 150}, {550, 900, 550, 900}, {550, 900, 550, 1700}};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(v.s32le(36 + 4 * size_t(k)), reach[k]);
  for (int h = 0; h < 4; ++h)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v.s32le(52 + 16 * size_t(h) + 4 * size_t(k)), rooms[h][k]) << h;
  EXPECT_EQ(v.u32le(116), svx::HucColourToJanome(1));
  EXPECT_EQ(v.u32le(120), 13u);
  // The opening move 80 02 CE 00 is -50 in x, from the centre (50, 0) back to the block start (0,
  // 0).
  EXPECT_EQ(HucBytes(f.begin() + 124, f.end()), (HucBytes{0x80, 0x02, 0xCE, 0x00, 0x0A, 0xEC, 0x80, 0x10}));
  EXPECT_GE(svx::CheckJef(v), 0);
}

TEST(JefWriter, HoopsByDesignSizeAndRoomWhereItFits) {
  const struct {
    int w, h;
    uint32_t hoop;
  } kCases[] = {{500, 500, 1}, {501, 100, 0}, {1100, 1100, 0}, {1100, 1101, 2}, {1400, 2000, 2}, {1401, 10, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<uint8_t> f;
    // The extents run from 0 to w and 0 to h, so the design measures exactly w x h. 500 x 500
    // still fits hoop 1, while 501 across already needs hoop 0.
    ASSERT_GT(svx::EncodeJef(view(oneBlock(units({1, 1}), 0, c.w, 0, c.h)), nullptr, &f), 0);
    svx::ByteView v{f.data(), f.size()};
    EXPECT_EQ(v.u32le(32), c.hoop);
    // The 50 x 50 room is -1 on every side once the design passes that hoop.
    EXPECT_EQ(v.s32le(68) == -1, c.hoop != 1);
  }
}

// ---- DST and TAP ----

const HucBytes kDstEnd = {0x00, 0x00, 0xF3}, kTapLead = {0x00, 0x00, 0x83};
const HucBytes kEmdOpen = {0x80, 0x7D}, kEmdEnd = {0x80, 0xFD};

// Encodes each move with the test's own DST record writer, giving the bytes that EncodeDst must
// match.
HucBytes dstRecords(std::initializer_list<svxtest::DstMove> moves) {
  HucBytes b;
  for (const auto& m : moves) svxtest::PutDstRecord(b, m);
  return b;
}

struct RecordCase {
  const char* name;
  HucBytes units;
  HucBytes records;  // between the start and the end record
};

// centred puts the block start on the origin, where DST begins, so the records hold only the
// units. A record carries at most 1 + 3 + 9 + 27 + 81 = 121 on each axis.
TEST(DstWriter, RecordCases) {
  using svxtest::Jp;
  using svxtest::St;
  const RecordCase kCases[] = {
      {"stitch within reach", units({121, -121}), dstRecords({St(121, -121)})},
      {"stitch beyond 121 in halves", units({126, 0}), dstRecords({St(63, 0), St(63, 0)})},
      {"y of -128 in halves", units({3, -128}), dstRecords({St(1, -64), St(2, -64)})},
      {"long move in jumps of 121", longMove(300, -50), dstRecords({Jp(121, 0), Jp(121, 0), Jp(58, -50)})},
      {"move of 254", longMove(254, 0), dstRecords({Jp(121, 0), Jp(121, 0), Jp(12, 0)})},
      {"move of zero", longMove(0, 0) + units({1, 1}), dstRecords({St(1, 1)})},
      {"80 05 moves nothing", HucBytes{0x80, 0x05} + units({1, 1}), dstRecords({St(1, 1)})},
      {"80 00 a record of no movement", HucBytes{0x80, 0x00}, {0x00, 0x00, 0x03}},
  };
  for (const RecordCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f;
    const int r = svx::EncodeDst(view(centred(c.units)), nullptr, &f);
    // The return value counts the records plus the end record: one St(121, -121) gives 2.
    EXPECT_EQ(r, int(c.records.size() / 3 + 1));
    EXPECT_EQ(HucBytes(f.begin() + 512, f.end()), c.records + kDstEnd);
  }
  // A stitch of 200 by itself is split into two equal halves of 100, not 121 and 79.
  svx::DstRecords r;
  r.stitch(200, 0);
  EXPECT_EQ(r.bytes, dstRecords({svxtest::St(100, 0), svxtest::St(100, 0)}));
}

TEST(DstWriter, HeaderByteForByte) {
  svxtest::HucLayout l;
  l.label = "HUCLABEL";
  l.minX = -20, l.maxX = 20, l.minY = -13, l.maxY = 12;  // centre (0, 0)
  l.blocks = {{.colour = 1, .x = -20, .y = 12, .data = units({40, -25})}, {.colour = 2, .x = 20, .y = -13, .data = {}}};
  std::vector<uint8_t> f;
  // The label comes from the path's file name with its extension dropped and the tab turned into a
  // space. Four records: jump, stitch, change, end.
  ASSERT_EQ(svx::EncodeDst(view(svxtest::BuildHuc(l)), "/tmp/x.y/My\tdesign.name.dst", &f), 4);
  // +Y takes 13 from minY and -Y takes 12 from maxY because HUC y points down; CO is one less than
  // the two blocks.
  const std::string want =
      "LA:My design.name  \rST:  4\rCO:  1\r+X:  20\r-X:  20\r+Y:  13\r-Y:  12\r"
      "AX:+    0\rAY:+    0\rMX:+    0\rMY:+    0\rPD:******\r\x1a";
  ASSERT_EQ(f.size(), 512u + 12);
  EXPECT_EQ(std::string(f.begin(), f.begin() + long(want.size())), want);
  // The header is padded with spaces up to 512 bytes, and the records follow.
  for (size_t k = want.size(); k < 512; ++k) ASSERT_EQ(f[k], ' ') << k;
  EXPECT_EQ(HucBytes(f.begin() + 512, f.end()),
            dstRecords({svxtest::Jp(-20, 12), svxtest::St(40, -25), svxtest::Cc()}) + kDstEnd);
  // Without a path the HUC label names it; a design of one block has CO 0.
  l.blocks.pop_back();
  ASSERT_GT(svx::EncodeDst(view(svxtest::BuildHuc(l)), nullptr, &f), 0);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 20), "LA:HUCLABEL        \r");
  EXPECT_NE(std::string(f.begin(), f.begin() + 60).find("CO:  0\r"), std::string::npos);
}

TEST(DstWriter, RefusesImagesItCannotTrust) {
  // Dropping the last byte leaves the block's data running past the end of the image.
  HucBytes cut = oneBlock(units({1, 1, 2, 2}));
  cut.resize(cut.size() - 1);
  svxtest::HucLayout none;
  const struct {
    const char* name;
    HucBytes huc;
  } kCases[] = {{"block past the end", cut}, {"no blocks", svxtest::BuildHuc(none)}, {"short header", HucBytes(20, 0)}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f;
    for (svx::DesignEncoder e : {svx::EncodeDst, svx::EncodeTap, svx::EncodeExp, svx::EncodeEmd, svx::EncodeJef,
                                 svx::EncodeSew, svx::EncodeShv}) {
      // Each of the seven encoders returns kConvInvalidInput for all three images and leaves a
      // non-empty problem text.
      EXPECT_EQ(e(view(c.huc), nullptr, &f), svx::kConvInvalidInput);
      EXPECT_NE(std::string(LastConversionProblem()), "");
    }
  }
}

TEST(TapWriter, OpensSoThatTheTapCheckPasses) {
  using svxtest::St;
  std::vector<uint8_t> f;
  const HucBytes longer = units({1, 3, 1, 3, 1, 3, 1, 3, 1, 3});
  const HucBytes longerRecords = dstRecords({St(1, 3), St(1, 3), St(1, 3), St(1, 3), St(1, 3)});
  // This design opens with a stitch of (0, 3) and gets one lead record before it: lead, six
  // stitches and the end make 8.
  ASSERT_EQ(svx::EncodeTap(view(centred(units({0, 3}) + longer)), nullptr, &f), 8);
  EXPECT_EQ(f, kTapLead + dstRecords({St(0, 3)}) + longerRecords + kDstEnd);
  EXPECT_GE(svx::CheckTap(svx::ByteView{f.data(), f.size()}), 0);
  // Without that opening stitch, five stitches and the end are 18 bytes, already past the 16 the
  // check reads, so no lead is added.
  ASSERT_EQ(svx::EncodeTap(view(centred(longer)), nullptr, &f), 6);
  EXPECT_EQ(f, longerRecords + kDstEnd);
  // The check reads 16 bytes: a shorter design opens with as many moves of nothing.
  ASSERT_EQ(svx::EncodeTap(view(centred(units({1, 3}))), nullptr, &f), 6);
  // One stitch and the end are only 6 bytes; four leads bring the file to 18.
  EXPECT_EQ(f, kTapLead + kTapLead + kTapLead + kTapLead + dstRecords({St(1, 3)}) + kDstEnd);
  EXPECT_GE(svx::CheckTap(svx::ByteView{f.data(), f.size()}), 0);
}

// ---- EXP and EMD ----

// The records after the jumps of nothing that open a file shorter than the EXP check reads;
// the file passes that check.
HucBytes expRecords(const std::vector<uint8_t>& f) {
  EXPECT_GE(svx::CheckExp(svx::ByteView{f.data(), f.size()}), 0);
  size_t at = 0;
  while (at + 4 <= f.size() && f[at] == 0x80 && f[at + 1] == 0x04 && f[at + 2] == 0 && f[at + 3] == 0) at += 4;
  return HucBytes(f.begin() + long(at), f.end());
}

TEST(ExpWriter, RecordCases) {
  // EXP y points up, so 20 is written as 0xEC. A move of 300 goes as jumps of 127, 127 and 46,
  // with the y of -10 (0xF6) only on the last.
  const RecordCase kCases[] = {
      {"stitch, y upwards", units({10, 20}), {0x0A, 0xEC}},
      {"y of -128 in halves", units({10, -128}), {0x05, 0x40, 0x05, 0x40}},
      {"80 05 moves nothing", HucBytes{0x80, 0x05} + units({1, 1}), {0x01, 0xFF}},
      {"move of 254", longMove(254, 0), {0x80, 0x04, 0x7F, 0x00, 0x80, 0x04, 0x7F, 0x00}},
      {"move of zero", longMove(0, 0) + units({1, 1}), {0x01, 0xFF}},
      {"long move, all of it a jump", longMove(300, 10),
       {0x80, 0x04, 0x7F, 0x00, 0x80, 0x04, 0x7F, 0x00, 0x80, 0x04, 0x2E, 0xF6}},
      {"80 03 a stitch in place", units({1, 1}) + HucBytes{0x80, 0x03}, {0x01, 0xFF, 0x00, 0x00}},
  };
  for (const RecordCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f;
    EXPECT_GE(svx::EncodeExp(view(centred(c.units)), nullptr, &f), 0);
    EXPECT_EQ(expRecords(f), c.records);
  }
  svxtest::HucLayout l;
  l.blocks = {{.colour = 1, .x = 0, .y = 0, .data = units({1, 1})}, {.colour = 2, .x = 1, .y = 1, .data = {}}};
  std::vector<uint8_t> f;
  // Three jumps of nothing lead the stitch 01 FF and the change 80 01 00 00 for the empty second
  // block.
  EXPECT_EQ(svx::EncodeExp(view(svxtest::BuildHuc(l)), nullptr, &f), 5);  // two and three jumps of nothing
  EXPECT_EQ(f, (HucBytes{0x80, 0x04, 0, 0, 0x80, 0x04, 0, 0, 0x80, 0x04, 0, 0, 0x01, 0xFF, 0x80, 0x01, 0x00, 0x00}));
  // A design opening with four zero bytes would read as another kind of file.
  l.blocks = {{.colour = 1, .x = 0, .y = 0, .data = HucBytes{0x80, 0x00, 0x80, 0x00} + units({1, 2, 3, 4, 5, 6, 7, 8})}};
  EXPECT_EQ(svx::EncodeExp(view(svxtest::BuildHuc(l)), nullptr, &f), 7);
  EXPECT_EQ(expRecords(f), (HucBytes{0, 0, 0, 0, 1, 0xFE, 3, 0xFC, 5, 0xFA, 7, 0xF8}));
}

TEST(EmdWriter, RecordCases) {
  const RecordCase kCases[] = {
      {"long move: three records, then 00 00", longMove(300, 10),
       {0x80, 0x80, 0x7F, 0x00, 0x80, 0x80, 0x7F, 0x00, 0x80, 0x80, 0x2E, 0xF6, 0x00, 0x00}},
      {"move of 254 without a zero record", longMove(254, 0), {0x80, 0x80, 0x7F, 0x00, 0x80, 0x80, 0x7F, 0x00, 0x00, 0x00}},
      {"move of zero left out", longMove(0, 0) + units({1, 1}), {0x01, 0xFF}},
      {"y of -128 in halves", units({10, -128}), {0x05, 0x40, 0x05, 0x40}},
      {"80 05 moves nothing", HucBytes{0x80, 0x05} + units({1, 1}), {0x01, 0xFF}},
      {"80 00 a stitch in place", units({1, 1}) + HucBytes{0x80, 0x00} + units({2, 2}),
       {0x01, 0xFF, 0x80, 0x80, 0x00, 0x00, 0x02, 0xFE}},
  };
  for (const RecordCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f;
    // The corner (smallest x, largest y) is the first block's start: no opening move.
    EXPECT_GE(svx::EncodeEmd(view(oneBlock(c.units, 0, 350, -200, 0)), nullptr, &f), 0);
    EXPECT_EQ(HucBytes(f.begin() + 48, f.end()), kEmdOpen + c.records + kEmdEnd);
  }
}

TEST(EmdWriter, HeaderColoursAndCornerMove) {
  svxtest::HucLayout l;
  l.minX = -10, l.maxX = 290, l.minY = -30, l.maxY = 70;
  l.blocks = {{.colour = 3, .x = 0, .y = 0, .data = units({5, 5})}, {.colour = 40, .x = 5, .y = 5, .data = units({1, 0})}};
  const HucBytes huc = svxtest::BuildHuc(l);
  std::vector<uint8_t> f;
  // The corner is (-10, 70); the move to (0, 0) is 10 across and 70 up, written 0A 46. Then 05 FB,
  // the change 80 2A and 01 00.
  ASSERT_EQ(svx::EncodeEmd(view(huc), nullptr, &f), 4);  // opening, corner move, two stitches
  const svx::ByteView v{f.data(), f.size()};
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "JEMD");
  // Width 300 and height 100 come from the extents; 14 holds the two blocks and 16 the four
  // records.
  EXPECT_EQ(v.u16le(10), 300u);
  EXPECT_EQ(v.u16le(12), 100u);
  EXPECT_EQ(v.u16le(14), 2u);
  EXPECT_EQ(v.u32le(16), 4u);
  EXPECT_EQ(HucBytes(f.begin() + 48, f.end()),
            (HucBytes{0x80, 0x7D, 0x80, 0x80, 0x0A, 0x46, 0x05, 0xFB, 0x80, 0x2A, 0x01, 0x00, 0x80, 0xFD}));
  EXPECT_EQ(svx::EmdColourText(view(huc)), "2\r\n1,255,0,0\r\n2,0,0,0\r\n");
}

// ---- SHV ----

TEST(ShvWriter, ReadBackAsTheSameHucImage) {
  svxtest::HucLayout l;
  l.label = "shvname";
  l.minX = -5, l.maxX = 20, l.minY = -8, l.maxY = 10;
  svxtest::HucBlockLayout a{.colour = 7, .x = 0, .y = 0, .data = {}};
  svxtest::LongMove(a.data, -5, -8);
  svxtest::Unit(a.data, 25, 18);
  l.blocks = {a, {.colour = 12, .x = 20, .y = 10, .data = units({0, -1})}};
  const HucBytes huc = svxtest::BuildHuc(l);
  std::vector<uint8_t> f;
  // The length of the name, 7, is stored at 86 and its bytes at 87; SHV2HUC must give back the
  // very same HUC bytes.
  ASSERT_EQ(svx::EncodeShv(view(huc), "/a/shvname.shv", &f), 6);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 16), "Embroidery file ");
  EXPECT_EQ(f[86], 7);
  EXPECT_EQ(std::string(f.begin() + 87, f.begin() + 94), "shvname");
  EXPECT_GE(svx::CheckShv(svx::ByteView{f.data(), f.size()}), 0);
  uint8_t* out = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(SHV2HUC(nullptr, &out, &n, nullptr, f.data(), uint32_t(f.size())), 6);
  EXPECT_EQ(HucBytes(out, out + n), huc);
  std::free(out);
}

// ---- round trips ----

struct Format {
  const char* ext;
  uint32_t type;
  svx::DesignEncoder encode;
};
// Pairs each extension with its type number and encoder, so one loop tests every format the same
// way.
const Format kFormats[] = {
    {"dst", svx::kTypeDst, svx::EncodeDst}, {"tap", svx::kTypeTap, svx::EncodeTap},
    {"exp", svx::kTypeExp, svx::EncodeExp}, {"emd", svx::kTypeEmd, svx::EncodeEmd},
    {"jef", svx::kTypeJef, svx::EncodeJef}, {"sew", svx::kTypeSew, svx::EncodeSew},
    {"shv", svx::kTypeShv, svx::EncodeShv},
};

// Converts from the path alone; a negative result means no reader took the file, and the caller
// skips it.
bool toHuc(const fs::path& p, HucBytes* huc) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  if (ConvertDesignToHuc(nullptr, &out, &n, p.c_str(), nullptr, 0) < 0) return false;
  huc->assign(out, out + n);
  std::free(out);
  return true;
}

// Takes only files whose path maps to a known design type, sorted so the order of the round trips
// does not depend on the folder.
std::vector<fs::path> designs() {
  std::vector<fs::path> files;
  for (const fs::path& dir : {sampleDir(), fixtureDir(), fs::path(SVX_SOURCE_DIR) / "examples"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (svx::DesignTypeForPath(e.path().string())) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What a format's records must never hold: a DST record without both low bits of byte 2, or
// with both signs of one weight; a stray 0x80 among the step bytes of EXP and EMD.
std::string strayRecord(const std::string& ext, const std::vector<uint8_t>& f) {
  // DST records start after the 512-byte header; TAP has no header and starts at 0.
  if (ext == "dst" || ext == "tap") {
    for (size_t p = ext == "dst" ? 512 : 0; p + 3 <= f.size(); p += 3) {
      const uint8_t b0 = f[p], b1 = f[p + 1], b2 = f[p + 2];
      // Both low bits of byte 2 are set in every DST record.
      if ((b2 & 3) != 3) return "record at " + std::to_string(p) + " without its low bits";
      if (b0 == 0 && b1 == 0 && (b2 == 0xC3 || b2 == 0xF3)) continue;  // colour change, end
      // Each pair of bits is one weight's plus and minus. Byte 2 is masked to 0x3C so only its 81
      // weights are checked, not its flag bits.
      for (uint8_t b : {b0, b1, uint8_t(b2 & 0x3C)})
        for (uint8_t pair : {0x03, 0x0C, 0x30, 0xC0})
          if ((b & pair) == pair) return "record at " + std::to_string(p) + " with both signs of a weight";
    }
    return "";
  }
  const bool emd = ext == "emd";
  if (!emd && ext != "exp") return "";
  for (size_t p = emd ? 48 : 0; p + 2 <= f.size();) {
    // A plain stitch pair; a 0x80 in its second byte would read as a control.
    if (f[p] != 0x80) {
      if (f[p + 1] == 0x80) return "stray 0x80 at " + std::to_string(p + 1);
      p += 2;
      continue;
    }
    const uint8_t code = f[p + 1];
    // Only EMD's 80 80 and EXP's 80 01 and 80 04 carry two step bytes; other EMD controls are the
    // opening 7D, the change 2A and the end FD.
    const bool withSteps = emd ? code == 0x80 : (code == 0x01 || code == 0x04);
    if (!withSteps && !(emd && (code == 0x7D || code == 0x2A || code == 0xFD)))
      return "control 80 " + std::to_string(code) + " at " + std::to_string(p);
    if (withSteps && (p + 4 > f.size() || f[p + 2] == 0x80 || f[p + 3] == 0x80))
      return "stray 0x80 in the control at " + std::to_string(p);
    p += withSteps ? 4 : 2;
  }
  return "";
}

// Width and height of the box around all needle positions of a trace.
void needleBox(const svxtest::NeedleTrace& t, int64_t* w, int64_t* h) {
  int64_t lo[2] = {INT64_MAX, INT64_MAX}, hi[2] = {INT64_MIN, INT64_MIN};
  for (const auto& n : t.needles) {
    lo[0] = std::min(lo[0], n.x), hi[0] = std::max(hi[0], n.x);
    lo[1] = std::min(lo[1], n.y), hi[1] = std::max(hi[1], n.y);
  }
  *w = hi[0] - lo[0], *h = hi[1] - lo[1];
}

// Every design we read, written in each format and read back by our own reader: the same needle
// positions in order and colour block, the same needle extents; every file passes our type check.
TEST(MachineWriters, EveryDesignRoundTrips) {
  const std::vector<fs::path> files = designs();
  size_t converted = 0;
  for (const fs::path& p : files) {
    HucBytes src;
    // Files that no reader can convert are skipped, but at least 20 must convert.
    if (!toHuc(p, &src)) continue;
    ++converted;
    const svxtest::NeedleTrace want = svxtest::TraceHuc(src);
    for (const Format& f : kFormats) {
      SCOPED_TRACE(p.filename().string() + " as " + f.ext);
      std::vector<uint8_t> bytes;
      const int r = f.encode(view(src), nullptr, &bytes);
      ASSERT_GE(r, 0) << LastConversionProblem();
      // Each format's own type check must accept what its encoder wrote.
      EXPECT_GE(svx::FindDesignType(f.type)->check(svx::ByteView{bytes.data(), bytes.size()}), 0);
      EXPECT_EQ(strayRecord(f.ext, bytes), "");
      const std::string name = std::string("back.") + f.ext;
      uint8_t* out = nullptr;
      uint32_t n = 0;
      // The name back.<ext> chooses the reader by extension, and the bytes are read from memory,
      // not from a file.
      ASSERT_GE(ConvertDesignToHuc(nullptr, &out, &n, name.c_str(), bytes.data(), uint32_t(bytes.size())), 0)
          << LastConversionProblem();
      const HucBytes back(out, out + n);
      std::free(out);
      const svxtest::NeedleTrace got = svxtest::TraceHuc(back);
      EXPECT_EQ(svxtest::ComparePaths(want, got), "");
      // The colour blocks must come back in the same number.
      EXPECT_EQ(got.blocks, want.blocks);
      int64_t ww, wh, gw, gh;
      needleBox(want, &ww, &wh);
      needleBox(got, &gw, &gh);
      EXPECT_EQ(gw, ww);
      EXPECT_EQ(gh, wh);
    }
  }
  EXPECT_GE(converted, 20u);
}

}  // namespace
