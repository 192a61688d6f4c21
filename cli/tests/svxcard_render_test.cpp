// svxcard render and PNG thumbnails: the preview bitmap and PNG pictures of the example designs,
// the options and their errors, a design picked from a file, outputs that are kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::exists;
using svxtest::readAll;

const std::string kExamples = std::string(SVX_SOURCE_DIR) + "/examples";

struct Png {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int colourType = -1;  // 2 RGB, 6 RGBA, 0 grey
};

// The header chunk of a PNG file: signature, then IHDR with width, height, depth, colour type.
Png pngHeader(const std::string& f) {
  Png p;
  if (f.size() < 33 || f.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || f.compare(12, 4, "IHDR") != 0) return p;
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(f[at])) << 24 | uint32_t(uint8_t(f[at + 1])) << 16 | uint32_t(uint8_t(f[at + 2])) << 8 |
           uint32_t(uint8_t(f[at + 3]));
  };
  p.ok = true;
  p.width = be32(16), p.height = be32(20), p.colourType = uint8_t(f[25]);
  return p;
}

TEST(SvxcardRender, PicturesAndTheirOptions) {
  const std::string dir = svxtest::testHome(), flower = kExamples + "/flower.pes";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "render"; "@" stands for the output
    std::string out;
    int status;
    uint32_t size;   // 0: a bitmap is written; else a PNG of this size
    int colourType;
  } cases[] = {
      {"preview bitmap", {flower, "@", "--pen", "1"}, "/p.bmp", 0, 0, 0},
      {"png", {flower, "@", "--size", "96"}, "/p.png", 0, 96, 2},
      {"png plain, shown jumps", {flower, "@", "--plain", "--show-jumps", "--background", "0,0,64"}, "/q.png", 0, 512, 2},
      {"transparent png", {kExamples + "/wave.dst", "@", "--background", "none"}, "/t.png", 0, 512, 6},
      {"first design of a file", {flower + ",0", "@"}, "/d0.png", 0, 512, 2},
      {"no such design", {flower + ",3", "@"}, "/d3.png", 1, 0, 0},
      {"design number of a DST", {kExamples + "/wave.dst,1", "@"}, "/w1.png", 1, 0, 0},
      {"missing design", {dir + "/none.pes", "@"}, "/none.png", 1, 0, 0},
      {"size of a bitmap", {flower, "@", "--size", "300"}, "/s.bmp", 2, 0, 0},
      {"transparent bitmap", {flower, "@", "--background", "none"}, "/n.bmp", 2, 0, 0},
      {"size too small", {flower, "@", "--size", "8"}, "/s8.png", 2, 0, 0},
      {"bad pen", {flower, "@", "--pen", "6"}, "/pen.bmp", 2, 0, 0},
      {"bad background", {flower, "@", "--background", "1,2"}, "/bg.png", 2, 0, 0},
      {"other picture type", {flower, "@"}, "/p.gif", 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"render"};
    for (const std::string& a : c.args) args.push_back(a == "@" ? dir + c.out : a);
    ASSERT_EQ(svxtest::runSvxcard(args), c.status);
    const std::string file = readAll(dir + c.out);
    if (c.status != 0) {
      EXPECT_FALSE(exists(dir + c.out));
    } else if (c.size == 0) {
      EXPECT_EQ(file.size(), 41078u);
      EXPECT_EQ(file.compare(0, 2, "BM"), 0);
    } else {
      const Png p = pngHeader(file);
      ASSERT_TRUE(p.ok);
      EXPECT_EQ(p.width, c.size);
      EXPECT_EQ(p.height, c.size);
      EXPECT_EQ(p.colourType, c.colourType);
    }
  }
  // An existing output is kept unless asked otherwise.
  const std::string kept = readAll(dir + "/p.png");
  EXPECT_EQ(svxtest::runSvxcard({"render", kExamples + "/spiral.pes", dir + "/p.png", "--size", "96"}), 1);
  EXPECT_EQ(readAll(dir + "/p.png"), kept);
  EXPECT_EQ(svxtest::runSvxcard({"render", kExamples + "/spiral.pes", dir + "/p.png", "--size", "96", "--overwrite"}), 0);
  EXPECT_NE(readAll(dir + "/p.png"), kept);
}

TEST(SvxcardRender, ThumbnailAsPng) {
  const std::string out = svxtest::testHome() + "/thumb.png";
  ASSERT_EQ(svxtest::runSvxcard({"thumbnail", kExamples + "/flower.pes", out}), 0);
  const Png p = pngHeader(readAll(out));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.width, 48u);
  EXPECT_EQ(p.height, 38u);
}

}  // namespace
