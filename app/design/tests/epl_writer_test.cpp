// The EPL writer: a HUC design written as EPL and read back by the EPL reader follows the same
// needle path, block by block; the header and pictures say what the stitches say.
#include <gtest/gtest.h>

#include <cstdlib>

#include "design/epl_writer.h"
#include "design/huc_converters.h"
#include "design/huc_image.h"
#include "needle_trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two colours with small and large stitches, a stitch whose x would read as an EPL code, a
// long jump and a stitch in place.
Bytes SampleHuc() {
  svx::HucWriter w;
  w.label = svx::HucLabelFromText("SAMPLE");
  svx::HucBlock(w, 3);
  svx::HucStitch(w, 10, 5);
  svx::HucStitch(w, -126, 3);
  svx::HucStitch(w, -124, -127);
  svx::HucJump(w, 500, -300);
  svx::HucStitch(w, 120, 120);
  svx::HucStill(w, 0);
  svx::HucBlock(w, 7);
  svx::HucStitch(w, -40, 60);
  svx::HucStitch(w, 5, -5);
  Bytes huc;
  EXPECT_EQ(svx::HucFinish(w, &huc), 0);
  return huc;
}

int32_t Field(const Bytes& e, size_t f) { return svx::ByteView{e.data(), e.size()}.s32le(4 * f); }

}  // namespace

TEST(EplWriter, ReadBackFollowsTheSameNeedles) {
  const Bytes huc = SampleHuc();
  Bytes epl;
  ASSERT_EQ(svx::HucToEpl(svx::ByteView{huc.data(), huc.size()}, &epl), 0);
  ASSERT_EQ(Field(epl, 1), 2);
  EXPECT_EQ(epl.size(), size_t(32 + 12 * 2 + 504 * 3 + 2 * Field(epl, 0)));
  // Extents with y upwards, width and height, and the distances to the smallest x and y.
  EXPECT_EQ(Field(epl, 4), Field(epl, 2) + Field(epl, 6));
  EXPECT_EQ(Field(epl, 5), Field(epl, 3) + Field(epl, 7));
  // The whole design's picture has pixels, and so has each colour's.
  for (size_t p = 0; p < 3; ++p) {
    const auto* pic = epl.data() + 32 + 24 + 504 * p;
    EXPECT_TRUE(std::any_of(pic, pic + 504, [](uint8_t b) { return b != 0; })) << p;
  }
  uint8_t* out = nullptr;
  uint32_t size = 0;
  ASSERT_GE(EPL2HUC(nullptr, &out, &size, "x.epl", epl.data(), uint32_t(epl.size())), 0);
  const Bytes back(out, out + size);
  std::free(out);
  EXPECT_EQ(svxtest::ComparePaths(svxtest::TraceHuc(huc), svxtest::TraceHuc(back)), "");
}

TEST(EplWriter, RefusesWhatItCannotRead) {
  Bytes huc = SampleHuc();
  Bytes epl;
  EXPECT_EQ(svx::HucToEpl(svx::ByteView{huc.data(), 20}, &epl), -1);
  huc[0] = 0;  // no colour block: nothing an EPL design can hold
  EXPECT_EQ(svx::HucToEpl(svx::ByteView{huc.data(), huc.size()}, &epl), -1);
}
