// svxcard card write|read|erase against the box emulator, as a person runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/card_builders.h"
#include "support/link_fixtures.h"
#include "svxcard_cli.h"

namespace {

using cardcli::svxcard;
using cardcli::svxcardProgram;

TEST(CardCli, WriteReadAndEraseThroughTheBox) {
  if (!std::filesystem::exists(linktest::boxsimProgram()) || !std::filesystem::exists(svxcardProgram()))
    GTEST_SKIP() << "svxcard or the box emulator is not built";
  // Whole lines at once, as the link tests do, so the test stays quick.
  plat::profileWriteString("Options", "BufferSize", "4096", plat::kSettingsFile);
  const std::string home = svxtest::testHome();
  cardtest::Bytes image(0x14000, 0xFF);
  for (size_t i = 0; i < 0x11000; ++i) image[i] = uint8_t(i * 5 + 1);
  cardtest::WriteFile(home + "/cli.crd", image);
  const std::string saved = home + "/cli-card.bin";
  {
    linktest::Boxsim box({"--chip", "29F040", "--save", saved});
    ASSERT_FALSE(box.path.empty());
    const std::string port = " --port " + box.path;
    EXPECT_EQ(svxcard("card write" + port), 2);  // neither designs nor an image
    EXPECT_EQ(svxcard("card write" + port + " --image " + home + "/cli.crd"), 0);
    EXPECT_EQ(svxcard("card read" + port + " -o " + home + "/cli-read --prefix c"), 1);  // no designs on it
    EXPECT_TRUE(std::filesystem::is_directory(home + "/cli-read"));
    EXPECT_EQ(svxcard("card erase" + port), 1);  // the question says no without --yes
    const std::string log = box.log();
    const size_t erase = log.find("\terase40");
    EXPECT_NE(erase, std::string::npos);  // the write's own erase, and no other
    EXPECT_EQ(log.find("\terase40", erase + 1), std::string::npos) << log;
  }
  const cardtest::Bytes card = cardtest::ReadFile(saved);
  ASSERT_EQ(card.size(), 0x80000u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), card.begin()));
  {
    linktest::Boxsim box({"--chip", "29F040", "--image", saved, "--save", saved});
    EXPECT_EQ(svxcard("card erase --port " + box.path + " --yes"), 0);
  }
  const cardtest::Bytes erased = cardtest::ReadFile(saved);
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
