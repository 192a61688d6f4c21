// HUC quarter turns: the bytes of one turn, the split of a step that no longer fits, and the
// same turn as the PEC rotation gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "design/conversion.h"
#include "design/huc2pec.h"
#include "design/huc_rotate.h"
#include "design/pec_writer.h"
#include "support/huc_builder.h"
#include "design/tests/needle_trace.h"

using svxtest::HucBytes;

namespace {

// Block a holds a long move, two units and the 0x80 0x03 pair. Block b holds a unit followed by a
// long move, so both step kinds are turned.
svxtest::HucLayout sample() {
  svxtest::HucLayout l;
  l.label = "TURN";
  l.maxX = 60, l.maxY = 40, l.minX = -50, l.minY = -30;
  svxtest::HucBlockLayout a{.colour = 1, .x = -50, .y = -30, .data = {}};
  svxtest::LongMove(a.data, 10, 20);
  svxtest::Unit(a.data, 100, 0), svxtest::Unit(a.data, 0, 50);
  a.data.insert(a.data.end(), {0x80, 0x03});
  svxtest::HucBlockLayout b{.colour = 2, .x = 60, .y = 40, .data = {}};
  svxtest::Unit(b.data, -7, 5);
  svxtest::LongMove(b.data, -300, 2);
  l.blocks = {a, b};
  return l;
}

// Returns the rotated bytes, which are empty on failure, and passes the rotator's result back
// through result if one is given.
HucBytes turn(const HucBytes& in, int quarters, int* result = nullptr) {
  std::vector<uint8_t> out;
  const int r = svx::RotateHucQuarterTurns(svx::ByteView{in.data(), in.size()}, quarters, &out);
  if (result) *result = r;
  return out;
}

HucBytes toPec(const HucBytes& huc) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  if (HUC2PEC(nullptr, &out, &n, nullptr, huc.data(), uint32_t(huc.size())) < 0) return {};
  HucBytes r(out, out + n);
  std::free(out);
  return r;
}

}  // namespace

// One turn maps (x, y) to (−y, x): (10, 20) becomes (−20, 10), (−7, 5) becomes (−5, −7) and the
// start (−50, −30) becomes (30, −50). The new maxX is −minY = 30 and the new minX is −maxY = −40.
// A turn of −3 lands in the same place.
TEST(HucRotate, OneTurnByteForByte) {
  svxtest::HucLayout want;
  want.label = "TURN";
  want.maxX = 30, want.maxY = 60, want.minX = -40, want.minY = -50;
  svxtest::HucBlockLayout a{.colour = 1, .x = 30, .y = -50, .data = {}};
  svxtest::LongMove(a.data, -20, 10);
  svxtest::Unit(a.data, 0, 100), svxtest::Unit(a.data, -50, 0);
  a.data.insert(a.data.end(), {0x80, 0x03});
  svxtest::HucBlockLayout b{.colour = 2, .x = -40, .y = 60, .data = {}};
  svxtest::Unit(b.data, -5, -7);
  svxtest::LongMove(b.data, -2, -300);
  want.blocks = {a, b};
  EXPECT_EQ(turn(svxtest::BuildHuc(sample()), 1), svxtest::BuildHuc(want));
  EXPECT_EQ(turn(svxtest::BuildHuc(sample()), -3), svxtest::BuildHuc(want));
}

TEST(HucRotate, FullTurnsGiveTheImageBack) {
  const HucBytes in = svxtest::BuildHuc(sample());
  for (int q : {0, 4, -4, 8}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(turn(in, q), in);
  }
  EXPECT_EQ(turn(turn(in, 1), 3), in);
}

// y = -128 turns into x = 128, beyond a unit: two units of 64, and the block grows by one.
TEST(HucRotate, StepBeyondAUnitSplit) {
  svxtest::HucLayout l;
  l.maxX = 10, l.minY = -128;
  l.blocks = {{.colour = 1, .x = 0, .y = 0, .data = {}}};
  svxtest::Unit(l.blocks[0].data, 10, -128);
  const HucBytes out = turn(svxtest::BuildHuc(l), 1);
  const svx::ByteView v{out.data(), out.size()};
  EXPECT_EQ(v.u16be(27), 2u);
  EXPECT_EQ(v.u16be(29), 2u);
  EXPECT_EQ(HucBytes(out.end() - 4, out.end()), (HucBytes{64, 5, 64, 5}));
}

TEST(HucRotate, RefusesABlockPastTheImage) {
  HucBytes in = svxtest::BuildHuc(sample());
  // Cutting 3 bytes leaves the last block short. A 10-byte input is shorter than the 29-byte
  // header.
  in.resize(in.size() - 3);
  int r = 0;
  EXPECT_TRUE(turn(in, 1, &r).empty());
  EXPECT_EQ(r, svx::kConvInvalidInput);
  EXPECT_TRUE(turn(HucBytes(10, 0), 2, &r).empty());
  EXPECT_EQ(r, svx::kConvInvalidInput);
}

// Turning the HUC image and converting it stitches what converting and turning the PEC does.
TEST(HucRotate, SameTurnAsThePecRotation) {
  // Both paths are compared as needle traces rather than bytes, because the PEC image from a
  // turned HUC need not match the turned PEC byte for byte.
  const HucBytes in = svxtest::BuildHuc(sample());
  const HucBytes pec = toPec(in);
  uint8_t* out = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(RotatePec(nullptr, &out, &n, nullptr, pec.data(), uint32_t(pec.size())), 0);
  const HucBytes turnedPec(out, out + n);
  std::free(out);
  const svxtest::NeedleTrace want = svxtest::TracePec(turnedPec);
  ASSERT_GT(want.needles.size(), 2u);
  EXPECT_EQ(svxtest::ComparePaths(want, svxtest::TracePec(toPec(turn(in, 1)))), "");
  EXPECT_EQ(svxtest::ComparePaths(svxtest::TraceHuc(turn(in, 1)), want), "");
}
