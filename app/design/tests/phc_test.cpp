// PHC packs into PEC: the designs joined with FE B0 01, sizes from the header extents.
#include <gtest/gtest.h>

#include <cstring>

#include "design/converters.h"
#include "design/tests/converter_test_util.h"

using namespace svxtest;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, int v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }

// storedW, storedH: the last design's stored size, behind the field that counts the bytes to
// the end of the file; 0 leaves the field out.
Bytes BuildPack(const char* sig, const std::vector<Bytes>& designs, int storedW = 0, int storedH = 0) {
  Bytes b(136, ' ');
  std::memcpy(b.data(), sig, 8);
  std::memcpy(b.data() + 8, "LA:Pack", 7);
  const size_t shift = sig[3] == 'B' ? 36 : 0;  // the longer header of "#PHB" files
  Put16(b, 60 + shift, -50); Put16(b, 62 + shift, 40); Put16(b, 64 + shift, -20); Put16(b, 66 + shift, 30);
  for (size_t i = 0; i < designs.size(); ++i) {
    b.insert(b.end(), 20, 0x00);
    if (storedW && i + 1 == designs.size()) {
      b.insert(b.end(), {0x02, 28, 29});  // the colour list: two blocks
      const size_t rest = 4 + 1 + 4 + 4 + designs[i].size();
      b.insert(b.end(), {uint8_t(rest), uint8_t(rest >> 8), 0, 0, 0, 0, 0, 0, 0xF0});
      b.insert(b.end(), {uint8_t(storedW), uint8_t(storedW >> 8), uint8_t(storedH), uint8_t(storedH >> 8)});
    }
    const uint8_t phc[] = {0xB0, 0x01, 0xE0, 0x01}, phb[] = {0xE0, 0x01, 0xB0, 0x01};
    b.insert(b.end(), i % 2 ? phb : phc, (i % 2 ? phb : phc) + 4);
    b.insert(b.end(), designs[i].begin(), designs[i].end());
  }
  uint32_t size = uint32_t(b.size());
  for (int k = 0; k < 4; ++k) b[44 + shift + k] = uint8_t(size >> (8 * k));
  return b;
}

}  // namespace

TEST(Phc2Pec, JoinsTheDesignsOfAPack) {
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF};
  const Bytes two = {0x90, 0x01, 0x90, 0x01, 0x03, 0x7D, 0xFF};
  PecResult r = RunConverter(PHC2PEC, BuildPack("#PHC0001", {one, two}));
  ASSERT_EQ(r.result, 5);
  EXPECT_EQ(r.label(), "design          ");
  EXPECT_EQ(r.width(), 100u);  // doubled: 2 x max(50, 40)
  EXPECT_EQ(r.height(), 60u);
  EXPECT_EQ(r.colours(), (Bytes{1, 2}));
  EXPECT_EQ(r.stitches(), (Bytes{0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFE, 0xB0, 0x01, 0x90, 0x01,
                                 0x90, 0x01, 0x03, 0x7D, 0xFF}));
  // The same pack behind a "#PHB" header.
  PecResult b = RunConverter(PHC2PEC, BuildPack("#PHB0003", {one, two}));
  ASSERT_EQ(b.result, 5);
  EXPECT_EQ(b.width(), 100u);
  EXPECT_EQ(b.height(), 60u);
  EXPECT_EQ(b.stitches(), r.stitches());
}

TEST(Phc2Pec, RefusesPacksWithoutDesignsOrOffsetsBeyondTheFile) {
  EXPECT_EQ(RunConverter(PHC2PEC, BuildPack("#PHB0003", {})).result, svx::kConvInvalidInput);
  Bytes b = BuildPack("#PHC0001", {{0x90, 0x01, 0x90, 0x01, 0xFF}});
  b[44] = 0xFF, b[45] = 0xFF;  // the end field points past the file
  EXPECT_EQ(RunConverter(PHC2PEC, b).result, -2);
  // Stitch data without its end code stops at the end of the file.
  Bytes cut = BuildPack("#PHC0001", {{0x90, 0x01, 0x90, 0x01, 0x05}});
  PecResult r = RunConverter(PHC2PEC, cut);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.stitches(), (Bytes{0x90, 0x01, 0x90, 0x01, 0xFF}));  // the cut record is dropped
}

TEST(Phc2Pec, StoredSizeOtherThanFullTakesTheMeasuredSize) {
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF};
  const Bytes two = {0x90, 0x01, 0x90, 0x01, 0x03, 0x7D, 0xFF};
  // Stored 800 x 800: the extents the stitches really cover (x 50..59, y 20..26).
  PecResult r = RunConverter(PHC2PEC, BuildPack("#PHC0001", {one, two}, 800, 800));
  ASSERT_EQ(r.result, 5);
  EXPECT_EQ(r.width(), 9u);
  EXPECT_EQ(r.height(), 6u);
  EXPECT_EQ(r.colours(), (Bytes{28, 29}));  // the pack's own colour list
  // Stored 1000 x 1000: the doubled header extents stay.
  PecResult full = RunConverter(PHC2PEC, BuildPack("#PHC0001", {one, two}, 1000, 1000));
  ASSERT_EQ(full.result, 5);
  EXPECT_EQ(full.width(), 100u);
  EXPECT_EQ(full.height(), 60u);
}
