// svxcard card decode on Janome 10000 and Singer XL card images: the same recognition and
// decoders as a card read from the box, from an image file.
#include <gtest/gtest.h>

#include <string>

#include "support/card_images.h"
#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using namespace decoderimages;
using svxtest::readAll;
using svxtest::runSvxcard;

// Writes the image bytes into the test home under the given name and returns the path, for use as
// the decode input.
std::string Write(const std::string& name, const Bytes& image) {
  const std::string path = svxtest::testHome() + "/" + name;
  svxtest::writeAll(path, std::string(image.begin(), image.end()));
  return path;
}

}  // namespace

TEST(SvxcardCardDecoders, DecodesEachFamilysImages) {
  const std::string dir = svxtest::testHome();
  Xl100Spec banked;
  banked.designs.resize(1);
  banked.lists = {{0}, {}};
  // The single entry names two offsets. A stream is placed at each one, so the decode reports two
  // designs, written as x10001a and x10001b.
  banked.entries = {{0xC000, 0xC100}};
  Bytes xl100 = Xl100Image(banked);
  Put(xl100, 0xC000, XlStream(0));
  Put(xl100, 0xC100, XlStream(1));
  std::vector<J10kExpected> expected;
  // expected is filled with the files the Janome decoder should produce. Its second item holds the
  // NOTES.INF bytes checked below.
  const Bytes janome = WordSwapped(J10kImage(&expected));
  const struct {
    const char* name;
    Bytes image;
    std::vector<std::string> files;
    const char* report;
  } cases[] = {
      {"janome.bin", janome, {"DESIGN1.PTN", "NOTES.INF"}, "1 designs, 1234 stitches\n"},
      {"xl100.bin", xl100, {"x10001a.emd", "x10001a.col", "x10001b.emd", "x10001b.col"}, "2 designs, 18 stitches\n"},
      {"xl1000.bin", Xl1000Image({XlStream(0), XlStream(2)}, true), {"x001.emd", "x001.col", "x002.emd", "x002.col"},
       "2 designs, 18 stitches\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir + "/" + c.name + ".out";
    // -o names the output folder and --prefix starts the decoded file names. The summary line goes
    // to report.txt.
    ASSERT_EQ(runSvxcard({"card", "decode", Write(c.name, c.image), "-o", out, "--prefix", "x"}, dir + "/report.txt"),
              0);
    EXPECT_EQ(readAll(dir + "/report.txt"), c.report);
    for (const std::string& f : c.files) EXPECT_TRUE(svxtest::exists(out + "/" + f)) << f;
  }
  EXPECT_EQ(readAll(dir + "/janome.bin.out/NOTES.INF"), std::string(expected[1].bytes.begin(), expected[1].bytes.end()));
  const Bytes stream = XlStream(2);
  // The EMD file holds 48 bytes before the stream, which is then copied byte for byte.
  EXPECT_EQ(readAll(dir + "/xl1000.bin.out/x002.emd").substr(48), std::string(stream.begin(), stream.end()));

  // An XL100 card of a layout no machine writes is refused with its reason.
  xl100[64] = 9;
  // stdout is discarded and stderr is captured so the refusal's reason can be checked.
  EXPECT_EQ(runSvxcard({"card", "decode", Write("bad.bin", xl100), "-o", dir + "/bad"}, "/dev/null", dir + "/err.txt"), 1);
  EXPECT_NE(readAll(dir + "/err.txt").find("layout"), std::string::npos);
}
