// PCS, PCM and PCD into PEC.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "design/converters.h"
#include "design/design_messages.h"
#include "design/pec_writer.h"
#include "design/tests/converter_test_util.h"

using namespace svxtest;

namespace {

using Bytes = std::vector<uint8_t>;

struct PcsRec {
  int32_t x, y;  // sixths of a millimetre
  uint8_t type;  // 0 stitch, 3 colour change (x names the palette entry)
};


Bytes RecordBytes(const PcsRec& r) {
  Bytes b;
  if (r.type == 3) {
    b = {uint8_t(r.x), 0, 0, 0, 0, 0, 0, 0, 3};
    return b;
  }
  svx::AppendLe32(b, uint32_t(r.x) << 8);
  svx::AppendLe32(b, uint32_t(r.y) << 8);
  b.push_back(r.type);
  return b;
}

Bytes BuildPcs(const std::vector<std::array<uint8_t, 3>>& palette, const std::vector<PcsRec>& recs) {
  Bytes b = {'2', 3, uint8_t(palette.size()), 0};
  for (auto& c : palette) b.insert(b.end(), {c[0], c[1], c[2], 0});
  b.push_back(uint8_t(recs.size()));
  b.push_back(uint8_t(recs.size() >> 8));
  for (auto& r : recs) { Bytes rb = RecordBytes(r); b.insert(b.end(), rb.begin(), rb.end()); }
  return b;
}

// PCM: sixteen colour numbers and big-endian fields.
Bytes BuildPcm(const std::vector<uint16_t>& numbers, const std::vector<PcsRec>& recs) {
  Bytes b = {'2', 0, 0, 16};
  for (size_t i = 0; i < 16; ++i) {
    uint16_t n = i < numbers.size() ? numbers[i] : 0;
    b.push_back(uint8_t(n >> 8));
    b.push_back(uint8_t(n));
  }
  b.push_back(uint8_t(recs.size() >> 8));
  b.push_back(uint8_t(recs.size()));
  for (auto& r : recs) {
    Bytes rb = RecordBytes(r);
    b.insert(b.end(), {rb[3], rb[2], rb[1], rb[0], rb[7], rb[6], rb[5], rb[4], rb[8]});
  }
  return b;
}

const std::vector<PcsRec> kRecs = {{1, 0, 3}, {60, 0, 0}, {60, 30, 0}, {0, 0, 3}, {0, 0, 0}};

}  // namespace

TEST(Pcs2Pec, ConvertsCoordinatesColoursAndSizes) {
  PecResult r = RunConverter(PCS2PEC, BuildPcs({{255, 255, 0}, {0, 0, 0}}, kRecs));
  ASSERT_EQ(r.result, 5);
  EXPECT_EQ(r.label(), "design          ");
  EXPECT_EQ(r.width(), 100u);   // 60 sixths = 100 tenths
  EXPECT_EQ(r.height(), 50u);
  EXPECT_EQ(r.colours(), (Bytes{20, 13}));  // black, then yellow
  // y grows upwards in the file: the second point lies 50 above the first. The first stitch of
  // each block is a trimmed move and the zero record that sews there.
  EXPECT_EQ(r.stitches(), (Bytes{0x90, 0x64, 0x90, 0x32, 0x00, 0x00, 0x00, 0x4E, 0xFE, 0xB0, 0x02, 0x9F, 0x9C, 0x90,
                                 0x32, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(r.image.size(), r.thumbStart() + 228);
}

TEST(Pcs2Pec, PcmAndPcdGiveTheSameDesign) {
  const PecResult pcs = RunConverter(PCS2PEC, BuildPcs({{255, 255, 0}, {0, 0, 0}}, kRecs));
  // PCM colour numbers 12 (yellow) and 0 (black) of its sixteen-colour palette.
  PecResult pcm = RunConverter(PCS2PEC, BuildPcm({12, 0}, kRecs));
  ASSERT_EQ(pcm.result, 5);
  EXPECT_EQ(pcm.colours(), pcs.colours());
  EXPECT_EQ(pcm.stitches(), pcs.stitches());
  // PCD: the PCS layout with the colour count in the high byte.
  Bytes pcd = BuildPcs({{255, 255, 0}, {0, 0, 0}}, kRecs);
  pcd[1] = 0;
  pcd[3] = pcd[2];
  pcd[2] = 0;
  PecResult d = RunConverter(PCS2PEC, pcd, "x.pcd");
  ASSERT_EQ(d.result, 5);
  EXPECT_EQ(d.stitches(), pcs.stitches());
}

TEST(Pcs2Pec, RefusesCoordinatesBeyondTheLimit) {
  EXPECT_EQ(RunConverter(PCS2PEC, BuildPcs({{0, 0, 0}}, {{10000, -10000, 0}})).result, 2);
  EXPECT_EQ(RunConverter(PCS2PEC, BuildPcs({{0, 0, 0}}, {{0, 0, 0}, {10001, 0, 0}})).result, svx::kConvInvalidInput);
  EXPECT_EQ(RunConverter(PCS2PEC, BuildPcs({{0, 0, 0}}, {{0, -10001, 0}})).result, svx::kConvInvalidInput);
  EXPECT_NE(std::string(LastConversionProblem()), "");
}

TEST(Pcs2Pec, StitchCountIsBoundedByTheFile) {
  Bytes b = BuildPcs({{0, 0, 0}}, {{6, 6, 0}, {12, 12, 0}});
  b[8] = 0xFF;  // claims 255 records
  b[9] = 0x00;
  EXPECT_EQ(RunConverter(PCS2PEC, b).result, 3);
  EXPECT_EQ(RunConverter(PCS2PEC, Bytes{'2', 0, 5, 0}).result, -2);  // palette runs off the end
}

TEST(Pcs2Pec, ThrGoesThroughPcs) {
  // Header (26 bytes, version 0), 12-byte stitches with float coordinates, then the bitmap
  // name, background and sixteen colours.
  Bytes b = {'r', 'h', 't', 0};
  b.resize(26, 0);
  b[8] = 3;
  auto stitch = [&](float x, float y, uint32_t colour) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4); svx::AppendLe32(b, bits);
    std::memcpy(&bits, &y, 4); svx::AppendLe32(b, bits);
    svx::AppendLe32(b, 0x00080000 | colour);
  };
  stitch(60, 0, 1);
  stitch(60, 30, 1);
  stitch(0, 0, 0);
  b.resize(b.size() + 16 + 4, 0);
  b.insert(b.end(), {0, 0, 0, 0, 255, 255, 0, 0});
  b.resize(b.size() + 14 * 4, 0);
  PecResult thr = RunConverter(PCS2PEC, b, "x.thr");
  const PecResult pcs = RunConverter(PCS2PEC, BuildPcs({{0, 0, 0}, {255, 255, 0}}, kRecs));
  ASSERT_EQ(thr.result, 5);
  EXPECT_EQ(thr.stitches(), pcs.stitches());
  EXPECT_EQ(thr.colours(), (Bytes{13, 20}));
}

TEST(Pcs2Pec, OverflowOfTheFixedBufferIsRefused) {
  // Long moves need more than the three bytes a record is given.
  std::vector<PcsRec> recs;
  for (int i = 0; i < 200; ++i) recs.push_back({i % 2 ? 9000 : -9000, i % 2 ? -9000 : 9000, 0});
  svx::ClearLastDesignMessage();
  EXPECT_EQ(RunConverter(PCS2PEC, BuildPcs({{0, 0, 0}}, recs)).result, svx::kConvOverflow);
  EXPECT_EQ(svx::LastDesignMessage().number, 138);
  EXPECT_EQ(svx::LastDesignMessage().args.at(0), "PCS2PEC");
}
