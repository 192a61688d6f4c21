// PEC into HUC, and the route of any design into HUC: byte-exact images of small designs, and
// every needle of the sample and fixture designs kept through PEC -> HUC -> PEC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "design/huc2pec.h"
#include "design/huc_converters.h"
#include "design/huc_route.h"
#include "design/pec_route.h"
#include "support/pes_builder.h"
#include "design/tests/converter_test_util.h"
#include "support/huc_builder.h"
#include "design/tests/needle_trace.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using svxtest::Bytes;

namespace {

Bytes run(svx::DesignConverter fn, const Bytes& in, const char* path = nullptr, int* result = nullptr) {
  svxtest::PecResult r = svxtest::RunConverter(fn, in, path);
  if (result) *result = r.result;
  return r.image;
}

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path sampleDir() { return fs::path(SVX_SOURCE_DIR) / ".." / "shared" / "samples" / "real"; }
fs::path fixtureDir() { return fs::path(SVX_SOURCE_DIR) / "app" / "design" / "tests" / "fixtures"; }

}  // namespace

// The square of the builders: a jump to (10, 20), two sides in red, a jump and a side in black.
// Origin at the centre of the needles (160, 170); stitches beyond 127 in equal pieces.
TEST(Pec2Huc, SquareByteForByte) {
  int r = 0;
  const Bytes huc = run(PEC2HUC, svxtest::BuildPecFile({svxtest::SquareDesign()}), nullptr, &r);
  ASSERT_EQ(r, 11);  // two long moves and nine pieces
  svxtest::HucLayout want;
  want.label = "TEST";
  want.maxX = 150, want.maxY = 150, want.minX = -150, want.minY = -150;
  svxtest::HucBlockLayout red{.colour = 3, .x = -160, .y = -170, .data = {}};  // Brother red -> Viking red
  svxtest::LongMove(red.data, 10, 20);
  for (int k = 0; k < 3; ++k) svxtest::Unit(red.data, 100, 0);
  for (int k = 0; k < 3; ++k) svxtest::Unit(red.data, 0, 100);
  svxtest::HucBlockLayout black{.colour = 0, .x = 150, .y = 150, .data = {}};
  svxtest::LongMove(black.data, -300, 0);
  for (int k = 0; k < 3; ++k) svxtest::Unit(black.data, 0, -100);
  want.blocks = {red, black};
  EXPECT_EQ(huc, svxtest::BuildHuc(want));
}

// Jumps and trims in a row are one long move; a colour change with no stitches before the next
// gives an empty block; the label comes from the path when there is one.
TEST(Pec2Huc, MovesGatheredAndEmptyBlocks) {
  svxtest::PecDesign d;
  d.colours = {20, 5, 13};
  Bytes& s = d.rawStitches;
  auto rec = [&](int x, int y, uint8_t flags) { svxtest::putLong(s, x, flags), svxtest::putLong(s, y, flags); };
  rec(5, 5, 0x10), rec(100, 0, 0x10), rec(50, -20, 0x20), rec(10, 0, 0);
  s.insert(s.end(), {0xFE, 0xB0, 0x02});
  s.insert(s.end(), {0xFE, 0xB0, 0x01});
  rec(0, 0, 0x20), rec(-10, 0, 0);
  s.push_back(0xFF);
  const Bytes huc = run(PEC2HUC, svxtest::BuildPecFile({d}), "/some/where/longname.pec");
  ASSERT_GT(huc.size(), 29u);
  EXPECT_EQ(huc[0], 3);
  EXPECT_EQ(std::string(huc.begin() + 3, huc.begin() + 19), "longname        ");
  const svx::ByteView v{huc.data(), huc.size()};
  EXPECT_EQ(v.u16be(29), 5u);  // one long move, one stitch
  EXPECT_EQ(v.u16be(36), 0u);  // nothing between the two changes
  EXPECT_EQ(v.u16be(43), 1u);  // the trim of no movement writes nothing
  const size_t data = 29 + 3 * 7;
  const Bytes first(huc.begin() + data, huc.begin() + data + 10);
  EXPECT_EQ(first, (Bytes{0x80, 0x01, 0x00, 155, 0xFF, 0xF1, 0x80, 0x02, 10, 0}));
}

TEST(Pec2Huc, HoopByteFromPartOrCaller) {
  svxtest::PecDesign d = svxtest::SquareDesign();
  d.partByte = 1;  // part B
  const Bytes pec = svxtest::BuildPecFile({d});
  EXPECT_EQ(run(PEC2HUC, pec).at(2), 0x42);
  d.partByte = ' ';
  const Bytes plain = svxtest::BuildPecFile({d});
  EXPECT_EQ(run(PEC2HUC, plain).at(2), 0x40);
  for (int hoop : {0, 1, 3}) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    ASSERT_GE(PEC2HUCHoop(nullptr, &out, &n, nullptr, plain.data(), uint32_t(plain.size()), hoop), 0);
    EXPECT_EQ(out[2], 0x40 + hoop);
    std::free(out);
  }
  uint8_t* out = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(PEC2HUCHoop(nullptr, &out, &n, nullptr, plain.data(), uint32_t(plain.size()), 4), svx::kHucBadMode);
  EXPECT_EQ(out, nullptr);
}

TEST(Pec2Huc, RefusesWhatIsNoPecBlock) {
  Bytes notPec = svxtest::BuildPecFile({svxtest::SquareDesign()});
  notPec[8] = 'X';
  int r = 0;
  EXPECT_TRUE(run(PEC2HUC, notPec, nullptr, &r).empty());
  EXPECT_LT(r, 0);
  EXPECT_LT(run(PEC2HUC, Bytes(20, 0), nullptr, &r).size(), 1u);
  EXPECT_LT(r, 0);
}

// Every needle of each PEC and PES design, in order and block by block, through HUC and back.
TEST(Pec2Huc, EveryNeedleSurvivesPecHucPec) {
  std::vector<fs::path> files = {fixtureDir() / "Star.pes", fixtureDir() / "Embroidermodder.PEC",
                                 fixtureDir() / "Embroidermodder.PES", sampleDir() / "Star.pes",
                                 sampleDir() / "Embroidermodder.PEC"};
  const fs::path square = fs::path(svxtest::testHome()) / "square.pec";
  {
    const Bytes b = svxtest::BuildPecFile({svxtest::SquareDesign(900)});
    std::ofstream(square, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  files.push_back(square);
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    if (!fs::exists(p)) continue;
    uint8_t* out = nullptr;
    uint32_t n = 0;
    ASSERT_GE(ConvertDesignToPec(nullptr, &out, &n, p.c_str(), nullptr, 0), 0);
    const Bytes pec(out, out + n);
    std::free(out);
    int r = 0;
    const Bytes huc = run(PEC2HUC, pec, p.c_str(), &r);
    ASSERT_GE(r, 0);
    const Bytes back = run(HUC2PEC, huc, nullptr, &r);
    ASSERT_GE(r, 0);
    const svxtest::NeedleTrace src = svxtest::TracePec(pec);
    EXPECT_GT(src.needles.size(), 2u);
    EXPECT_EQ(svxtest::ComparePaths(src, svxtest::TraceHuc(huc)), "");
    EXPECT_EQ(svxtest::ComparePaths(src, svxtest::TracePec(back)), "");
    EXPECT_EQ(svxtest::TraceHuc(huc).blocks, src.blocks);
  }
}

// A HUC design passes unchanged; a type with a converter into HUC takes it; the others go
// through PEC; an unknown extension is refused.
TEST(HucRoute, EachTypeByItsRoute) {
  svxtest::HucLayout l;
  l.label = "ROUTE";
  l.maxX = 20, l.maxY = 10;
  l.blocks = {{.colour = 4, .x = 0, .y = 0, .data = {}}};
  svxtest::Unit(l.blocks[0].data, 20, 10);
  const Bytes huc = svxtest::BuildHuc(l);
  int r = 0;
  EXPECT_EQ(run(ConvertDesignToHuc, huc, "a.huc", &r), huc);
  EXPECT_EQ(r, 1);

  const Bytes exp = {10, 0, 0x80, 0x01, 0, 0, 0, 10};
  EXPECT_EQ(run(ConvertDesignToHuc, exp, "a.exp"), run(EXP2HUC, exp, "a.exp"));

  const Bytes pec = svxtest::BuildPecFile({svxtest::SquareDesign()});
  EXPECT_EQ(run(ConvertDesignToHuc, pec, "a.pec"), run(PEC2HUC, pec, "a.pec"));
  const fs::path dst = sampleDir() / "Star.DST";
  if (fs::exists(dst)) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    ASSERT_GE(ConvertDesignToPec(nullptr, &p, &n, dst.c_str(), nullptr, 0), 0);
    const Bytes viaPec(p, p + n);
    std::free(p);
    EXPECT_EQ(run(ConvertDesignToHuc, readFile(dst), dst.c_str()), run(PEC2HUC, viaPec, dst.c_str()));
  }

  EXPECT_TRUE(run(ConvertDesignToHuc, huc, "a.xyz", &r).empty());
  EXPECT_EQ(r, svx::kConvUnsupported);
}

TEST(HucRoute, WritesBesideTheInputButNeverOverAHucInput) {
  const fs::path dir = fs::path(svxtest::testHome()) / "huc-route";
  fs::create_directories(dir);
  const fs::path in = dir / "design.pec", hucIn = dir / "plain.huc";
  const Bytes pec = svxtest::BuildPecFile({svxtest::SquareDesign()});
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pec.data()), std::streamsize(pec.size()));
  ASSERT_GE(ConvertDesignToHuc(nullptr, nullptr, nullptr, in.c_str(), nullptr, 0), 0);
  EXPECT_EQ(readFile(dir / "design.huc"), run(PEC2HUC, pec, in.c_str()));

  const Bytes huc = readFile(dir / "design.huc");
  std::ofstream(hucIn, std::ios::binary).write(reinterpret_cast<const char*>(huc.data()), std::streamsize(huc.size()));
  const auto before = fs::last_write_time(hucIn);
  EXPECT_GE(ConvertDesignToHuc(nullptr, nullptr, nullptr, hucIn.c_str(), nullptr, 0), 0);
  EXPECT_EQ(fs::last_write_time(hucIn), before);
  EXPECT_EQ(readFile(hucIn), huc);
}
