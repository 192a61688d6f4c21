// Viking and Happy cards end to end, as a person runs svxcard against the box emulator: designs
// written to a 29F040 card (on a clean line and on one with faults), the card equal to the image
// the compiler lays out, and the designs read back from the card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/card_builders.h"
#include "support/happy_images.h"
#include "support/viking_images.h"
#include "support/link_fixtures.h"
#include "svxcard_cli.h"

namespace {

using Bytes = std::vector<uint8_t>;

using cardcli::svxcard;
using cardcli::svxcardProgram;

struct Family {
  const char* make;
  const char* detect;                                   // how the box reports the card
  std::vector<std::pair<std::string, Bytes>> designs;  // file name, bytes
  std::vector<std::string> readBack;                    // the files the read makes, in design order
};

std::vector<Family> Families() {
  using vikingimages::Huc;
  using happyimages::Epl;
  return {
      {"viking", "Present", {{"rose.huc", Huc("ROSE", 3, 40)}, {"leaf.huc", Huc("LEAF", 1, 9)}}, {"ROSE.huc", "LEAF.huc"}},
      {"happy", " PCMCIA", {{"a.epl", Epl(2, 30)}, {"b.epl", Epl(9, 4, 5)}}, {"c001.epl", "c002.epl"}},
  };
}

// Runs an svxcard command against the box until it succeeds (a fault on the line may fail an
// identification or an erase answer, and a warning about a garbled answer takes the --yes that
// the write question needed; a person would try again).
int untilDone(const std::string& args, int attempts) {
  int r = -1;
  for (int i = 0; i < attempts && r != 0; ++i) r = svxcard(args);
  return r;
}

void WriteAndReadBack(const std::vector<std::string>& faults) {
  plat::profileWriteString("Options", "BufferSize", "4096", plat::kSettingsFile);
  const std::string home = svxtest::testHome();
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.make);
    std::string list;
    for (const auto& [name, bytes] : f.designs) {
      cardtest::WriteFile(home + "/" + name, bytes);
      list += " " + home + "/" + name;
    }
    const std::string image = home + "/" + f.make + ".bin", saved = home + "/" + f.make + "-card.bin";
    ASSERT_EQ(svxcard(std::string("card compile --make ") + f.make + " -o " + image + list), 0);
    const std::string read = home + "/" + f.make + "-read";
    {
      std::vector<std::string> args = {"--chip", "29F040", "--detect", f.detect, "--save", saved};
      args.insert(args.end(), faults.begin(), faults.end());
      linktest::Boxsim box(args);
      ASSERT_FALSE(box.path.empty());
      const std::string port = " --port " + box.path;
      const int attempts = faults.empty() ? 1 : 12;
      EXPECT_EQ(untilDone(std::string("card write") + port + " --make " + f.make + " --yes" + list, attempts), 0);
      EXPECT_EQ(untilDone("card read" + port + " -o " + read + " --prefix c --overwrite", attempts), 0);
    }
    const Bytes card = cardtest::ReadFile(saved), compiled = cardtest::ReadFile(image);
    ASSERT_EQ(card.size(), 0x80000u);
    ASSERT_EQ(compiled.size(), card.size());
    EXPECT_TRUE(card == compiled);
    for (size_t i = 0; i < f.designs.size(); ++i)
      EXPECT_EQ(cardtest::ReadFile(read + "/" + f.readBack[i]), f.designs[i].second) << f.readBack[i];
  }
}

bool available() {
  return std::filesystem::exists(linktest::boxsimProgram()) && std::filesystem::exists(svxcardProgram());
}

}  // namespace

TEST(FamilyCards, WrittenAndReadBackThroughTheBox) {
  if (!available()) GTEST_SKIP() << "svxcard or the box emulator is not built";
  WriteAndReadBack({});
}

TEST(FamilyCards, FaultsOnTheLineStillGiveTheExactCard) {
  if (!available()) GTEST_SKIP() << "svxcard or the box emulator is not built";
  WriteAndReadBack({"--seed", "7", "--faults", "split=0.3,garble=0.05,drop=0.004", "--burst-pause-ms", "5"});
}
