// svxcard card compile, size and decode: a card image file made from designs and decoded back
// into PEC files, the size report, and refusals that write nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pes_builder.h"
#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::exists;
using svxtest::readAll;
using svxtest::runSvxcard;

// A three-design "0060" PES file with framed thumbnails.
std::string writeDesigns(const std::string& path) {
  svxtest::Bytes frame(228, 0);
  for (int r = 1; r <= 36; ++r) frame[size_t(r * 6)] = 1;
  for (int c = 0; c < 6; ++c) frame[size_t(6 + c)] = 0xFF;
  std::vector<svxtest::PecDesign> designs;
  for (int n = 1; n <= 3; ++n) {
    svxtest::PecDesign s = svxtest::SquareDesign(100 * n);
    s.firstThumb = frame.data();
    designs.push_back(s);
  }
  svxtest::PesLayout header;
  header.version = "0060";
  svxtest::Bytes pes = svxtest::BuildPesFile(header, designs);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pes.data()), long(pes.size()));
  return path;
}

}  // namespace

TEST(SvxcardCard, CompileDecodeAndSize) {
  const std::string dir = svxtest::testHome();
  const std::string pes = writeDesigns(dir + "/three.pes");
  ASSERT_EQ(runSvxcard({"card", "compile", "--make", "brother", "--copyright", "Ann", "--project", "Garden", "-o",
                        dir + "/card.bin", pes}, dir + "/compile.txt"), 0);
  const std::string image = readAll(dir + "/card.bin");
  ASSERT_EQ(image.size(), 524288u);
  EXPECT_EQ(image.substr(0, 13), "Copyright Ann");
  EXPECT_EQ(image.substr(208, 6), "Garden");
  EXPECT_EQ(readAll(dir + "/compile.txt").substr(0, 9), "3 designs");

  // The output folder is made when it is missing.
  ASSERT_EQ(runSvxcard({"card", "decode", dir + "/card.bin", "-o", dir + "/out/new", "--prefix", "c"}), 0);
  for (const char* name : {"c001.pec", "c002.pec", "c003.pec"}) {
    const std::string pec = readAll(dir + "/out/new/" + name);
    ASSERT_GT(pec.size(), 520u) << name;
    EXPECT_EQ(pec.substr(0, 8), "#PEC0001");
  }

  ASSERT_EQ(runSvxcard({"card", "size", "--make", "Brother", "--chip", "28F010", "--json", pes}, dir + "/size.txt"), 0);
  EXPECT_NE(readAll(dir + "/size.txt").find("\"designs\": 3"), std::string::npos);
}

TEST(SvxcardCard, RefusalsWriteNothing) {
  const std::string dir = svxtest::testHome();
  const std::string pes = writeDesigns(dir + "/d.pes");
  EXPECT_EQ(runSvxcard({"card", "compile", "--make", "brother", "-o", dir + "/x.bin", dir + "/missing.pes"}), 1);
  EXPECT_FALSE(exists(dir + "/x.bin"));
  EXPECT_EQ(runSvxcard({"card", "compile", "--make", "viking", "-o", dir + "/x.bin", pes}), 1);
  EXPECT_EQ(runSvxcard({"card", "compile", "--make", "nosuch", "-o", dir + "/x.bin", pes}), 1);
  EXPECT_FALSE(exists(dir + "/x.bin"));
  std::ofstream(dir + "/junk.bin") << std::string(1000, 'j');
  EXPECT_EQ(runSvxcard({"card", "decode", dir + "/junk.bin", "-o", dir}), 1);
  // A card of a family whose decoder this version lacks goes through card reading's
  // recognition, which names the decoder.
  std::ofstream(dir + "/cis.bin") << std::string(2, '\0') << "CIS!" << std::string(1000, '\0');
  EXPECT_EQ(runSvxcard({"card", "decode", dir + "/cis.bin", "-o", dir}, "/dev/null", dir + "/cis.txt"), 1);
  EXPECT_NE(readAll(dir + "/cis.txt").find("ProcessPfaff2140"), std::string::npos);
  // A folder that cannot be made (a file stands in its way) is an error, not an empty success.
  EXPECT_EQ(runSvxcard({"card", "decode", dir + "/junk.bin", "-o", dir + "/junk.bin/out"}), 1);
  EXPECT_EQ(runSvxcard({"card", "compile", pes}), 2);
  EXPECT_EQ(runSvxcard({"card", "frobnicate"}), 2);
}
