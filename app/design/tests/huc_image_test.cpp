// The HUC image: common writing, design information, refusals of bad input, the converter
// call's file output, and the real sample files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "design/design_errors.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/huc_converters.h"
#include "design/pec_writer.h"
#include "support/huc_builder.h"
#include "quib.h"
#include "support/test_home.h"

using namespace svx;
using namespace svxtest;

namespace {

using Converter = svx::DesignConverter;

// Opens a quib collection for the information calls and closes it on destruction, and n reads one
// numeric item from it.
struct Collection {
  HQUIB h;
  Collection() : h(quibOpen("HucInfoTest")) {}
  ~Collection() { quibClose(h); }
  int32_t n(const char* tag) const { return quibGetNumeric(h, tag); }
};

// Like run in the converter tests, except the bytes are copied only when the caller asks for them.
int convert(Converter fn, const HucBytes& in, HucBytes* out = nullptr, const char* path = "/d/T.x") {
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  int r = fn(nullptr, &buf, &size, path, in.data(), uint32_t(in.size()));
  if (out && buf) out->assign(buf, buf + size);
  std::free(buf);
  return r;
}

// An empty block is just the 29-byte header plus its 7-byte entry.
TEST(HucImage, OneEmptyBlockIsThirtySixBytesAndNoStitches) {
  HucWriter w;
  HucBlock(w, 5);
  HucBytes img;
  ASSERT_EQ(HucFinish(w, &img), 0);
  EXPECT_EQ(img.size(), 36u);
  Collection c;
  ASSERT_EQ(GetHucDesignInfo(c.h, "x.huc", img.data(), uint32_t(img.size())), 0);
  EXPECT_EQ(c.n("Stitches"), 0);
  EXPECT_EQ(c.n("stops"), 1);
  EXPECT_EQ(c.n("colors"), 1);
}

TEST(HucImage, InformationItems) {
  // Long move (200, 0) moves without counting as a stitch; (12, -8) counts.
  HucLayout s;
  // The reported extents start at 0: width 22 − (−106) = 128 and height 115 − (−13) = 128. The
  // third block repeats colour 41. Colours therefore stay at 2 and changes at 1, while stops count
  // all three blocks.
  s.maxX = 22, s.maxY = 115, s.minX = -106, s.minY = -13;
  HucBytes d1, d2;
  LongMove(d1, 12, -8);
  Unit(d1, 10, -5), Unit(d1, -64, 0), Unit(d1, -64, 0);
  d2 = {0x80, 0x03};
  Unit(d2, 0, 64), Unit(d2, 0, 64);
  LongMove(d2, 200, 0);
  s.blocks = {{3, 0, 0, d1}, {41, -106, -13, d2}, {41, 94, 115, {}}};
  HucBytes img = BuildHuc(s);
  Collection c;
  ASSERT_EQ(GetHucDesignInfo(c.h, "x.huc", img.data(), uint32_t(img.size())), 0);
  const std::pair<const char*, int32_t> want[] = {
      {"minx", 0},    {"miny", 0},     {"maxx", 128},    {"maxy", 128},     {"width", 128},
      {"height", 128}, {"startx", 0},  {"starty", 0},    {"endx", 200},     {"endy", 128},
      {"Stitches", 14}, {"colors", 2}, {"stops", 3},     {"changes", 1},
  };
  for (auto [tag, v] : want) EXPECT_EQ(c.n(tag), v) << tag;
}

TEST(HucImage, InformationRefusesBlocksPastTheImage) {
  HucLayout s;
  s.blocks = {{1, 0, 0, {0x01, 0x01}}};
  HucBytes img = BuildHuc(s);
  // The unit count is big-endian in bytes 29–30 of the entry. Nine units need 18 bytes but only 2
  // are there, and a length of 20 cuts into the header itself.
  img[30] = 9;  // the block claims 9 units
  Collection c;
  EXPECT_EQ(GetHucDesignInfo(c.h, "x.huc", img.data(), uint32_t(img.size())), -1);
  EXPECT_EQ(GetHucDesignInfo(c.h, "x.huc", img.data(), 20), -1);
}

// Jumps are held until the next stitch. -20000 fits one long move, but 40000 is split as 32767 +
// 7233. The data is compared from offset 36, after the header and the single entry.
TEST(HucImage, WriterSplitsLargePendingMovesAndKeepsEscapesOut) {
  HucWriter w;
  HucBlock(w, 1);
  HucJump(w, -20000, 0);
  HucStitch(w, 1, 1);
  HucJump(w, 40000, 0);  // beyond one long move
  HucStitch(w, 1, 1);
  HucStill(w, 0x01);  // would read as a long move
  HucBytes img;
  ASSERT_EQ(HucFinish(w, &img), 0);
  HucBytes want;
  LongMove(want, -20000, 0);
  Unit(want, 1, 1);
  LongMove(want, 32767, 0);
  LongMove(want, 7233, 0);
  Unit(want, 1, 1);
  want.insert(want.end(), {0x80, 0x03});
  EXPECT_EQ(HucBytes(img.begin() + 36, img.end()), want);
}

TEST(HucImage, DesignsBeyondTheImageLimitsAreRefused) {
  HucBytes exp;
  // Each group is a stitch and a colour change, so the last change opens block 256. The block
  // count is byte 0 of the image, so 256 cannot be stored. Dropping the final 4 bytes removes that
  // change, leaving 255.
  for (int k = 0; k < 255; ++k) exp.insert(exp.end(), {0x01, 0x01, 0x80, 0x01, 0x00, 0x00});
  EXPECT_EQ(convert(EXP2HUC, exp), kHucTooLarge);  // 256 blocks
  exp.resize(exp.size() - 4);
  EXPECT_GT(convert(EXP2HUC, exp), 0);  // 255 blocks fit

  HucBytes far;  // jumps far beyond the 16-bit position fields, then a stitch
  for (int k = 0; k < 250; ++k) far.insert(far.end(), {0x80, 0x04, 0x7F, 0x00});
  far.insert(far.end(), {0x01, 0x01});
  EXPECT_EQ(convert(EXP2HUC, far), 2);  // x 31,751 still fits
  // 550 × 127 + 1 = 69,851, which is beyond the 16-bit position fields.
  for (int k = 0; k < 300; ++k) far.insert(far.end(), {0x80, 0x04, 0x7F, 0x00});
  far.insert(far.end(), {0x01, 0x01});
  EXPECT_EQ(convert(EXP2HUC, far), kHucTooLarge);

  HucBytes many;  // stitches back and forth
  // Two units per loop gives 65,536 in all, one past the 16-bit unit count. Cutting the input to 2
  // × 65535 bytes leaves exactly 65,535 units.
  for (int k = 0; k < 32768; ++k) many.insert(many.end(), {0x01, 0x01, 0xFF, 0xFF});
  EXPECT_EQ(convert(EXP2HUC, many), kHucTooLarge);  // 65,536 units
  many.resize(2 * 65535);
  HucBytes img;
  EXPECT_EQ(convert(EXP2HUC, many, &img), 65535);
  EXPECT_EQ(img.size(), 29u + 7 + 2 * 65535);
}

// Builds a valid three-record HUS and then overwrites the u32 stitch count at 4 and the u32 colour
// count at 8.
HucBytes husWith(uint32_t stitches, uint32_t colours) {
  HucBytes b = BuildHusFile({{0x80, 1, 1}, {0x80, 1, 1}, {0x90, 0, 0}}, {1, 0}, 1, false);
  svx::StoreLe32(b.data() + 4, stitches);
  svx::StoreLe32(b.data() + 8, colours);
  return b;
}

// Every bad case must return its code and hand back no buffer.
TEST(HucImage, BadCountsAndOffsetsAreRefused) {
  struct Case {
    const char* name;
    Converter fn;
    HucBytes in;
    int result;
  };
  HucBytes shortArrays = husWith(4, 1);           // arrays expand to 3 bytes
  HucBytes offsets = husWith(3, 1);
  svx::StoreLe32(offsets.data() + 28, 100000);                   // y array beyond the file
  HucBytes jef = {};
  {
    jef.assign(116, 0);
    svx::StoreLe32(jef.data() + 24, 1);
    svx::StoreLe32(jef.data() + 28, 50);                         // 50 stitches, 4 bytes of records
    jef.insert(jef.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0x02, 0x02});
  }
  HucBytes jefColours = jef;
  svx::StoreLe32(jefColours.data() + 24, 0x20000000);            // colour table far beyond the file
  HucBytes sew(7550, 0);
  sew[0] = 16;
  HucBytes sewNegative(7550, 0);
  sewNegative[0] = 1, sewNegative[50] = 0xFF, sewNegative[51] = 0xFF;
  HucBytes sewTooMany(7550, 0);
  sewTooMany[0] = 1, sewTooMany[50] = 100;        // 100 stitches, 3 records
  HucBytes xxx(300, 0);
  svx::StoreLe32(xxx.data() + 252, 280), xxx[0x27] = 10;         // colour table runs off the end
  HucBytes epl(40, 0);
  epl[0] = 0xFF, epl[1] = 0xFF, epl[2] = 0xFF, epl[3] = 0x7F, epl[4] = 1;
  HucBytes shv(64, 0);
  std::memcpy(shv.data(), "Embroidery disk ", 16);
  shv.insert(shv.end(), {3, 0xC4, 0x28, 0x00, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00});
  const Case cases[] = {
      {"HUS zero stitches", HUS2HUC, husWith(0, 1), -1},
      {"HUS negative stitches", HUS2HUC, husWith(0x80000000u, 1), -1},
      {"HUS zero colours", HUS2HUC, husWith(3, 0), -1},
      {"HUS colours beyond file", HUS2HUC, husWith(3, 0x40000000u), -1},
      {"HUS arrays too short", HUS2HUC, shortArrays, -1},
      {"HUS offsets beyond file", HUS2HUC, offsets, -1},
      {"JEF stitches beyond file", JEF2HUC, jef, -1},
      {"JEF colours beyond file", JEF2HUC, jefColours, -1},
      {"SEW more than 15 colours", SEW2HUC, sew, kHucTooManyColours},
      {"SEW negative count", SEW2HUC, sewNegative, -1},
      {"SEW counts beyond file", SEW2HUC, sewTooMany, -1},
      {"XXX colours beyond file", XXX2HUC, xxx, -1},
      {"EPL records beyond file", EPL2HUC, epl, -1},
      {"SHV units beyond file", SHV2HUC, shv, -1},
  };
  for (const Case& c : cases) {
    HucBytes out;
    EXPECT_EQ(convert(c.fn, c.in, &out), c.result) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
  uint8_t* buf = nullptr;
  uint32_t size = 0;
  // Mode 2 is refused before any output is made, so buf stays null.
  EXPECT_EQ(JAN2HUC(nullptr, &buf, &size, "x.jef", jef.data(), uint32_t(jef.size()), 2), kHucBadMode);
  EXPECT_EQ(buf, nullptr);
}

// The output buffer is sized from the one stitch in the header, 48 bytes, while 20 units need 36 +
// 40 = 76 bytes. Message 138 names the converter and that size.
TEST(HucImage, JanomeOutputBeyondItsBufferReportsOverflow) {
  HucBytes jef(116, 0);
  svx::StoreLe32(jef.data() + 24, 1);
  svx::StoreLe32(jef.data() + 28, 1);  // buffer of 11 + 8 + 29 bytes
  jef.insert(jef.end(), 8, 0);
  for (int k = 0; k < 20; ++k) jef.insert(jef.end(), {0x01, 0x01});
  ClearLastDesignMessage();
  HucBytes out;
  EXPECT_EQ(convert(JEF2HUC, jef, &out), kConvOverflow);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(LastDesignMessage().number, 138);
  ASSERT_GE(LastDesignMessage().args.size(), 3u);
  EXPECT_EQ(LastDesignMessage().args[0], "JAN2HUC");
  EXPECT_EQ(LastDesignMessage().args[1], "48");
}

// With null buffer pointers and no data, the converter reads the file at the path and writes a
// .huc beside it. The 16 bytes of 0x01 become 8 units, and the label is the base name padded with
// spaces to 16 bytes at offset 3.
TEST(HucImage, ConverterWritesBesideTheInput) {
  std::string in = testHome() + "/ROSE.exp";
  HucBytes exp(16, 0x01);  // the signature check reads 16 bytes
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(exp.data()), std::streamsize(exp.size()));
  ASSERT_EQ(EXP2HUC(nullptr, nullptr, nullptr, in.c_str(), nullptr, 0), 8);
  std::ifstream f(testHome() + "/ROSE.huc", std::ios::binary);
  HucBytes got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), 29u + 7 + 16);
  EXPECT_EQ(std::string(got.begin() + 3, got.begin() + 19), "ROSE            ");
  EXPECT_EQ(EXP2HUC(nullptr, nullptr, nullptr, (testHome() + "/missing.exp").c_str(), nullptr, 0), -1);
}

// GetDesignInfo chooses the HUS converter from the extension and reads the items from its image.
TEST(HucImage, DesignInfoRoutesThroughTheConverters) {
  const std::string path = testHome() + "/TWO.hus";
  HucBytes hus = BuildHusFile({{0x81, 5, 10}, {0x80, 10, 5}, {0x84, 0, 0}, {0x80, 1, 1}, {0x90, 0, 0}}, {3, 0, 12, 0},
                              2, false);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(hus.data()), std::streamsize(hus.size()));
  Collection c;
  ASSERT_GE(GetDesignInfo(c.h, path.c_str()), 0);
  EXPECT_EQ(c.n("Stitches"), 6);  // long move (4 units) and one stitch; one stitch
  EXPECT_EQ(c.n("stops"), 2);
  EXPECT_EQ(c.n("changes"), 1);
  EXPECT_EQ(c.n("colors"), 2);
}

// The real sample files: every reader takes them, and the Star designs agree on their size.
TEST(HucImage, RealSamplesConvert) {
  // Without the sample directory the test is skipped, and each absent file is passed over. For the
  // Star files the width and height must come within 6 of 591 × 623.
  const std::string dir = std::string(SVX_SOURCE_DIR) + "/../shared/samples/real/";
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) GTEST_SKIP() << "no samples at " << dir;
  const struct {
    const char* file;
    Converter fn;
  } files[] = {
      {"Star.HUS", HUS2HUC}, {"Star.VIP", VIP2HUC}, {"Star.SHV", SHV2HUC}, {"Star.EXP", EXP2HUC},
      {"Star.XXX", XXX2HUC}, {"Star.JEF", JEF2HUC}, {"Star.SEW", SEW2HUC}, {"Embroidermodder.HUS", HUS2HUC},
      {"Embroidermodder.SHV", SHV2HUC}, {"Embroidermodder.EXP", EXP2HUC}, {"Embroidermodder.XXX", XXX2HUC},
  };
  for (const auto& f : files) {
    std::string path = dir + f.file;
    if (stat(path.c_str(), &st) != 0) continue;
    uint8_t* buf = nullptr;
    uint32_t size = 0;
    int r = f.fn(nullptr, &buf, &size, path.c_str(), nullptr, 0);
    EXPECT_GT(r, 0) << f.file;
    Collection c;
    EXPECT_EQ(GetHucDesignInfo(c.h, path.c_str(), buf, size), 0) << f.file;
    if (std::string(f.file).rfind("Star", 0) == 0) {
      EXPECT_NEAR(c.n("width"), 591, 6) << f.file;
      EXPECT_NEAR(c.n("height"), 623, 6) << f.file;
      EXPECT_EQ(c.n("stops"), 2) << f.file;
    }
    std::free(buf);
  }
}

}  // namespace
