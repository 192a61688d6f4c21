// svxcard card compile, size and decode for Viking and Happy cards: designs into an image file
// and back into design files, the size report, and refusals that write nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/happy_images.h"
#include "support/viking_images.h"
#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::exists;
using svxtest::readAll;
using svxtest::runSvxcard;

// Writes the bytes under the test home and returns the full path, so the case table below can
// build its inputs inline.
std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = svxtest::testHome() + "/" + name;
  svxtest::writeAll(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

}  // namespace

// Each family's image is compiled from two designs, decoded back into files that must match the
// inputs byte for byte, and then sized; both makes go through the same steps.
TEST(SvxcardFamilyCards, CompileDecodeAndSize) {
  const std::string dir = svxtest::testHome();
  const std::vector<uint8_t> rose = vikingimages::Huc("ROSE", 1, 5), leaf = vikingimages::Huc("LEAF", 2, 7);
  const std::vector<uint8_t> a = happyimages::Epl(1, 3), b = happyimages::Epl(2, 3);
  const struct {
    const char* make;
    std::vector<std::string> files;
    // Decoded file name paired with a pointer to its expected bytes; the pointers refer to the
    // vectors above, which outlive the table.
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> decoded;
    const char* report;
  } cases[] = {
      {"viking", {Write("rose.huc", rose), Write("leaf.huc", leaf)}, {{"ROSE.huc", &rose}, {"LEAF.huc", &leaf}},
       "2 designs, 12 stitches\n"},
      {"happy", {Write("a.epl", a), Write("b.epl", b)}, {{"x001.epl", &a}, {"x002.epl", &b}}, "2 designs, 22 stitches\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    // Each make gets its own image and decode folder, while compile.txt, report.txt and size.txt
    // are reused from one make to the next.
    const std::string image = dir + "/" + c.make + ".bin", out = dir + "/" + c.make + ".out";
    std::vector<std::string> compile = {"card", "compile", "--make", c.make, "-o", image};
    compile.insert(compile.end(), c.files.begin(), c.files.end());
    ASSERT_EQ(runSvxcard(compile, dir + "/compile.txt"), 0);
    // The image comes out at 524288 bytes (512 KiB) for both makes.
    EXPECT_EQ(readAll(image).size(), 524288u);
    // Viking designs come back under their own names and Happy ones under the prefix and a
    // three-digit number, as the table expects.
    ASSERT_EQ(runSvxcard({"card", "decode", image, "-o", out, "--prefix", "x"}, dir + "/report.txt"), 0);
    EXPECT_EQ(readAll(dir + "/report.txt"), c.report);
    for (const auto& [name, bytes] : c.decoded)
      EXPECT_EQ(readAll(out + "/" + name), std::string(bytes->begin(), bytes->end())) << name;
    std::vector<std::string> size = {"card", "size", "--make", c.make, "--json"};
    size.insert(size.end(), c.files.begin(), c.files.end());
    ASSERT_EQ(runSvxcard(size, dir + "/size.txt"), 0);
    // Only the design count of the JSON report is checked here.
    EXPECT_NE(readAll(dir + "/size.txt").find("\"designs\": 2"), std::string::npos) << readAll(dir + "/size.txt");
  }
  // A design file shorter than its header says is refused, and no image is written.
  std::vector<uint8_t> cut = rose;
  // Dropping the last byte makes the file shorter than its header claims.
  cut.resize(cut.size() - 1);
  EXPECT_EQ(runSvxcard({"card", "compile", "--make", "viking", "-o", dir + "/cut.bin", Write("cut.huc", cut)}), 1);
  EXPECT_FALSE(exists(dir + "/cut.bin"));
}
