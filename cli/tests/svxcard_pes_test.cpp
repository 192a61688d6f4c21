// svxcard convert to full PES files and to the card's PES image, and svxcard pes split and join.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pes_builder.h"
#include "support/dst_builder.h"
#include "plat/bytes.h"
#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::exists;
using svxtest::readAll;
using svxtest::writeAll;

// Output and error streams go to /dev/null unless a test names files to inspect.
int run(const std::vector<std::string>& args, const std::string& out = "/dev/null",
        const std::string& err = "/dev/null") {
  return svxtest::runSvxcard(args, out, err);
}

// Little-endian 32-bit value at a byte offset of the file contents.
uint32_t le32(const std::string& s, size_t at) {
  return svx::ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}.u32le(at);
}

std::string text(const svxtest::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(SvxcardPes, ConvertWritesFullPesOrTheCardImage) {
  const std::string dir = svxtest::testHome();
  using svxtest::St;
  using svxtest::Cc;
  // Two colour blocks split by a colour change, enough for a full PES with its sections.
  writeAll(dir + "/leaf.dst", text(svxtest::BuildDst({St(60, 0), St(60, 10), Cc(), St(-30, 15)})));
  ASSERT_EQ(run({"convert", dir + "/leaf.dst", dir + "/leaf.pes"}), 0);
  const std::string full = readAll(dir + "/leaf.pes");
  EXPECT_EQ(full.substr(0, 8), "#PES0001");
  EXPECT_NE(full.find("CEmbOne"), std::string::npos);
  EXPECT_NE(full.find("CSewSeg"), std::string::npos);
  // The word at offset 8 of a full PES points at its PEC part, which begins with the "LA:" label.
  EXPECT_EQ(full.substr(le32(full, 8), 3), "LA:");

  ASSERT_EQ(run({"convert", dir + "/leaf.dst", dir + "/card.pes", "--card-image"}), 0);
  const std::string card = readAll(dir + "/card.pes");
  EXPECT_EQ(le32(card, 8), 32u);  // the short header of the card's image
  // The card image leaves out the section objects that a full PES carries.
  EXPECT_EQ(card.find("CEmbOne"), std::string::npos);

  // The PES file is kept unless asked; --card-image goes only with .pes output.
  EXPECT_EQ(run({"convert", dir + "/leaf.dst", dir + "/leaf.pes"}), 1);
  EXPECT_EQ(run({"convert", dir + "/leaf.dst", dir + "/leaf.pes", "--overwrite"}), 0);
  // Status 2: the option is a usage error with a PEC output, not a failing input.
  EXPECT_EQ(run({"convert", dir + "/leaf.dst", dir + "/leaf.pec", "--card-image"}), 2);
}

TEST(SvxcardPes, SplitAndJoin) {
  const std::string dir = svxtest::testHome();
  // A version 0040 layout holding three square designs of different sizes.
  svxtest::PesLayout s;
  s.version = "0040";
  writeAll(dir + "/pes-three.pes",
           text(svxtest::BuildPesFile(s, {svxtest::SquareDesign(100), svxtest::SquareDesign(200),
                                          svxtest::SquareDesign(300)})));
  // Split writes each design to the prefix plus a three-digit number and .pec, starting at 001.
  ASSERT_EQ(run({"pes", "split", dir + "/pes-three.pes", dir + "/part"}, dir + "/split.txt"), 0);
  EXPECT_NE(readAll(dir + "/split.txt").find("3 designs written"), std::string::npos);
  for (const char* n : {"/part001.pec", "/part002.pec", "/part003.pec"}) EXPECT_EQ(readAll(dir + n).substr(0, 11), "#PEC0001LA:") << n;
  // No fourth file shows that the count matches the three designs.
  EXPECT_FALSE(exists(dir + "/part004.pec"));
  // A second split stops on the existing part files unless --overwrite is given.
  EXPECT_EQ(run({"pes", "split", dir + "/pes-three.pes", dir + "/part"}), 1);
  EXPECT_EQ(run({"pes", "split", dir + "/pes-three.pes", dir + "/part", "--overwrite"}), 0);

  // Join merges every design into one PEC; the stop count from info is the check.
  ASSERT_EQ(run({"pes", "join", dir + "/pes-three.pes", dir + "/all.pec"}), 0);
  ASSERT_EQ(run({"info", dir + "/all.pec"}, dir + "/info.txt"), 0);
  EXPECT_NE(readAll(dir + "/info.txt").find("stops 5\n"), std::string::npos) << readAll(dir + "/info.txt");
  // all.pec exists by now, so join refuses without --overwrite.
  EXPECT_EQ(run({"pes", "join", dir + "/pes-three.pes", dir + "/all.pec"}), 1);

  // A damaged file is refused with its reason, and nothing is left behind.
  writeAll(dir + "/damaged.pes", readAll(dir + "/pes-three.pes").substr(0, 700));
  // The cut file keeps its header but its offsets reach past its 700 bytes, and stderr must name
  // that reason.
  EXPECT_EQ(run({"pes", "join", dir + "/damaged.pes", dir + "/damaged.pec"}, "/dev/null", dir + "/pes-err.txt"), 1);
  EXPECT_NE(readAll(dir + "/pes-err.txt").find("lies outside the file"), std::string::npos) << readAll(dir + "/pes-err.txt");
  EXPECT_FALSE(exists(dir + "/damaged.pec"));
  // Split of the same damaged file must not write even its first part.
  EXPECT_EQ(run({"pes", "split", dir + "/damaged.pes", dir + "/damaged"}), 1);
  EXPECT_FALSE(exists(dir + "/damaged001.pec"));
  // An unknown pes subcommand is a usage error.
  EXPECT_EQ(run({"pes", "merge", dir + "/pes-three.pes", dir + "/x.pec"}), 2);
  // One PES file holds one design: a file of several is not written with all but one lost.
  EXPECT_EQ(run({"convert", dir + "/pes-three.pes", dir + "/first.pes"}), 1);
  // The refused conversion leaves no file behind.
  EXPECT_FALSE(exists(dir + "/first.pes"));
  // The joined PEC holds a single design, so it converts to PES.
  ASSERT_EQ(run({"convert", dir + "/all.pec", dir + "/all.pes"}), 0);
}

}  // namespace
