// svxcard convert into the machine formats: each format written and read back by svxcard info,
// the hoop and the turn, a design picked from a file of several, existing outputs, usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::exists;
using svxtest::readAll;
using svxtest::runSvxcard;

// Ends in a slash so that a bare file name can be appended, as in kExamples + "flower.pes".
const std::string kExamples = std::string(SVX_SOURCE_DIR) + "/examples/";

// "width N" and "height N" of svxcard info. A DST-like design is measured around its origin,
// its centre, so an odd size reads one more.
bool near(const std::string& got, int w, int h) {
  // Results from size() without an 'x', such as "unreadable", fail here; otherwise each side may
  // be the expected value or one more, so near("521x705", 520, 705) holds.
  const size_t x = got.find('x');
  if (x == std::string::npos) return false;
  const int gw = std::atoi(got.c_str()), gh = std::atoi(got.c_str() + x + 1);
  return gw >= w && gw <= w + 1 && gh >= h && gh <= h + 1;
}

// Gives "WxH" from the width and height lines of svxcard info, "unreadable" when info exits
// non-zero, or "?" for a line it lacks.
std::string size(const std::string& file) {
  const std::string out = svxtest::testHome() + "/info.txt";
  if (runSvxcard({"info", file}, out) != 0) return "unreadable";
  const std::string text = readAll(out);
  auto value = [&](const std::string& key) {
    // The key must start a line after the first, so "\nwidth " matches and a width inside another
    // line does not; the value skips the newline, key and space and runs to the next newline.
    const size_t at = text.find("\n" + key + " ");
    return at == std::string::npos ? std::string("?") : text.substr(at + key.size() + 2, text.find('\n', at + 1) - at - key.size() - 2);
  };
  return value("width") + "x" + value("height");
}

// A HUC design 1700 wide and 100 high: a hoop of 130 x 180 takes it only turned.
std::string wideHuc() {
  std::string h = {1, char(0xC4), 0x40};
  h += "WIDE            ";
  h += {0x06, char(0xA4), 0x00, 0x64, 0, 0, 0, 0, 0x00, 0x06};
  h += {0x00, 0x06, 0x01, 0, 0, 0, 0};
  h += {0, 0, char(0x80), 0x01, 0x06, char(0xA4), 0x00, 0x64, char(0x80), 0x02, 0, 0};
  return h;
}

TEST(SvxcardWriters, EachFormatReadBack) {
  const std::string dir = svxtest::testHome();
  // Each format is converted from the same example, so every read-back must give the same size
  // within one.
  for (const char* ext : {"dst", "tap", "exp", "emd", "jef", "sew", "shv"}) {
    SCOPED_TRACE(ext);
    const std::string out = dir + "/flower." + ext;
    ASSERT_EQ(runSvxcard({"convert", kExamples + "flower.pes", out}), 0);
    EXPECT_TRUE(near(size(out), 520, 705)) << size(out);
  }
  // Only the presence of this colour file is checked, not what it holds.
  EXPECT_TRUE(exists(dir + "/flower.col"));
  // Converting DST to DST must leave the bytes unchanged.
  ASSERT_EQ(runSvxcard({"convert", kExamples + "frame.dst", dir + "/copy.dst"}), 0);
  EXPECT_EQ(readAll(dir + "/copy.dst"), readAll(kExamples + "frame.dst"));
}

TEST(SvxcardWriters, HoopAndTurn) {
  const std::string dir = svxtest::testHome();
  svxtest::writeAll(dir + "/wide.huc", wideHuc());
  // With the turn allowed, the design fits only turned, so the output reads 100 wide and 1700
  // high.
  EXPECT_EQ(runSvxcard({"convert", dir + "/wide.huc", dir + "/turned.dst", "--hoop", "130*180", "--rotate"}), 0);
  EXPECT_TRUE(near(size(dir + "/turned.dst"), 100, 1700)) << size(dir + "/turned.dst");
  // Refusing the turn explicitly and leaving the flag out must both fail alike: exit 1, the hoop
  // message, and no output file.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--no-rotate"}, std::vector<std::string>{}}) {
    std::vector<std::string> args = {"convert", dir + "/wide.huc", dir + "/kept.dst", "--hoop", "130*180"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(runSvxcard(args, "/dev/null", dir + "/err.txt"), 1);
    EXPECT_NE(readAll(dir + "/err.txt").find("does not fit the hoop"), std::string::npos);
    EXPECT_FALSE(exists(dir + "/kept.dst"));
  }
  // The same example is refused by the smaller hoop and accepted by the larger one.
  EXPECT_EQ(runSvxcard({"convert", kExamples + "frame.pes", dir + "/small.exp", "--hoop", "40*40"}), 1);
  EXPECT_FALSE(exists(dir + "/small.exp"));
  EXPECT_EQ(runSvxcard({"convert", kExamples + "frame.pes", dir + "/big.exp", "--hoop", "100*100"}), 0);
}

TEST(SvxcardWriters, DesignOfAFileAndExistingOutputs) {
  const std::string dir = svxtest::testHome();
  // Design 0 is the file's first design; asking for design 1 of the same file fails with a message
  // naming it.
  EXPECT_EQ(runSvxcard({"convert", kExamples + "wave.pes", dir + "/first.sew", "--design", "0"}), 0);
  EXPECT_EQ(size(dir + "/first.sew"), "800x400");
  EXPECT_EQ(runSvxcard({"convert", kExamples + "wave.pes", dir + "/none.sew", "--design", "1"}, "/dev/null",
                       dir + "/err.txt"),
            1);
  EXPECT_NE(readAll(dir + "/err.txt").find("has no design 1"), std::string::npos);
  EXPECT_EQ(runSvxcard({"convert", kExamples + "wave.dst", dir + "/none.sew", "--design", "0"}), 1);
  EXPECT_FALSE(exists(dir + "/none.sew"));

  // Without --overwrite an existing output is left byte for byte as it was; with it, the file is
  // replaced by the converted design.
  svxtest::writeAll(dir + "/taken.jef", "mine");
  EXPECT_EQ(runSvxcard({"convert", kExamples + "wave.pes", dir + "/taken.jef"}), 1);
  EXPECT_EQ(readAll(dir + "/taken.jef"), "mine");
  EXPECT_EQ(runSvxcard({"convert", kExamples + "wave.pes", dir + "/taken.jef", "--overwrite"}), 0);
  EXPECT_EQ(size(dir + "/taken.jef"), "800x400");
}

TEST(SvxcardWriters, UsageErrors) {
  const std::string dir = svxtest::testHome();
  const std::vector<std::vector<std::string>> kBad = {
      {"convert", kExamples + "wave.pes", dir + "/u.dst", "--rotate", "--no-rotate"},
      {"convert", kExamples + "wave.pes", dir + "/u.dst", "--hoop", "big"},
      {"convert", kExamples + "wave.pes", dir + "/u.dst", "--design", "-1"},
      {"convert", kExamples + "wave.pes", dir + "/u.dst", "--colour"},
      {"convert", kExamples + "wave.pes", dir + "/u.dst", dir + "/v.dst"},
  };
  // Every case is a usage error with status 2, traced by its fourth argument, and none of them may
  // create u.dst.
  for (const auto& args : kBad) {
    SCOPED_TRACE(args[3]);
    EXPECT_EQ(runSvxcard(args), 2);
  }
  EXPECT_FALSE(exists(dir + "/u.dst"));
}

}  // namespace
