// svxcard compress, expand, info and convert: round trip through files, refusal of a damaged
// stream without writing, a design converted into HUC and measured, usage errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::exists;
using svxtest::readAll;
using svxtest::runSvxcard;

// Compress then expand must give back the exact bytes; half a stream must fail with status 1 and
// leave no output.
TEST(SvxcardCompress, RoundTripAndDamagedStream) {
  const std::string dir = svxtest::testHome();
  // Mostly 'A' with a letter every seven bytes (offset 0 'a', 7 'h', 14 'o'), so the data still
  // compresses while the round trip checks more than one byte value.
  std::string plain(3000, 'A');
  for (size_t i = 0; i < plain.size(); i += 7) plain[i] = char('a' + i % 26);
  std::ofstream(dir + "/plain.bin", std::ios::binary) << plain;

  ASSERT_EQ(runSvxcard({"compress", dir + "/plain.bin", dir + "/packed.z"}), 0);
  const std::string packed = readAll(dir + "/packed.z");
  // The repetitive input must shrink, which shows the stream really is compressed.
  EXPECT_LT(packed.size(), plain.size());
  ASSERT_EQ(runSvxcard({"expand", dir + "/packed.z", dir + "/back.bin"}), 0);
  EXPECT_EQ(readAll(dir + "/back.bin"), plain);

  // The first half of the stream ends mid-data; expand must refuse it rather than write a short
  // result.
  std::ofstream(dir + "/cut.z", std::ios::binary) << packed.substr(0, packed.size() / 2);
  EXPECT_EQ(runSvxcard({"expand", dir + "/cut.z", dir + "/cut.bin"}), 1);
  EXPECT_FALSE(exists(dir + "/cut.bin"));
  EXPECT_EQ(runSvxcard({"expand", dir + "/missing.z", dir + "/x.bin"}), 1);
}

// Sixteen bytes of 0x01 make a tiny EXP design whose HUC size and info figures are fixed.
TEST(SvxcardDesign, ConvertIntoHucAndInfo) {
  const std::string dir = svxtest::testHome();
  std::ofstream(dir + "/ROSE.exp", std::ios::binary) << std::string(16, '\x01');
  ASSERT_EQ(runSvxcard({"convert", dir + "/ROSE.exp", dir + "/rose.huc"}), 0);
  // The expected size is 52 bytes, summed as written.
  EXPECT_EQ(readAll(dir + "/rose.huc").size(), 29u + 7 + 16);
  ASSERT_EQ(runSvxcard({"info", dir + "/rose.huc"}, dir + "/info.txt"), 0);
  const std::string info = readAll(dir + "/info.txt");
  EXPECT_NE(info.find("Stitches 8\n"), std::string::npos) << info;
  EXPECT_NE(info.find("width 7\n"), std::string::npos) << info;
  // The JSON form reports the same stitch count under a quoted key.
  ASSERT_EQ(runSvxcard({"info", dir + "/ROSE.exp", "--json"}, dir + "/info.json"), 0);
  EXPECT_NE(readAll(dir + "/info.json").find("\"Stitches\": 8"), std::string::npos);

  // Status 2 marks usage errors such as an output extension it cannot write; status 1 marks input
  // that fails.
  EXPECT_EQ(runSvxcard({"convert", dir + "/ROSE.exp", dir + "/rose.txt"}), 2);
  EXPECT_EQ(runSvxcard({"convert", dir + "/missing.exp", dir + "/m.huc"}), 1);
  EXPECT_FALSE(exists(dir + "/m.huc"));
  EXPECT_EQ(runSvxcard({"info", dir + "/missing.hus"}), 1);
}

// Missing operands give status 2 for each of these commands.
TEST(SvxcardCompress, UsageErrors) {
  EXPECT_EQ(runSvxcard({"compress"}), 2);
  EXPECT_EQ(runSvxcard({"expand", "only-one"}), 2);
  EXPECT_EQ(runSvxcard({"info"}), 2);
  EXPECT_EQ(runSvxcard({"convert", "a.exp"}), 2);
}

}  // namespace
