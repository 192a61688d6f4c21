// Pfaff 7570 and Artista cards through the box emulator, as a person runs svxcard: designs
// written to the card come back byte for byte as the compiled image, and reading the card
// gives their design files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/card_builders.h"
#include "support/link_fixtures.h"

namespace {

// The cli directory is found two levels above the test's own executable, resolved through
// /proc/self/exe.
std::string svxcardProgram() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "cli" / "svxcard").string();
}

// svxcard runs through the shell with its output discarded. The exit code is returned, or -1 when
// the program did not exit normally.
int svxcard(const std::string& args) {
  const std::string cmd = "SVX_TEST_INHERIT_HOME=1 " + svxcardProgram() + " " + args + " 2>/dev/null >/dev/null";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(OwnFormCards, WriteAndReadBackThroughTheBox) {
  if (!std::filesystem::exists(linktest::boxsimProgram()) || !std::filesystem::exists(svxcardProgram()))
    GTEST_SKIP() << "svxcard or the box emulator is not built";
  plat::profileWriteString("Options", "BufferSize", "4096", plat::kSettingsFile);
  const std::string home = svxtest::testHome();
  // The two PES designs are the inputs for both makes, so each card holds two designs.
  const std::string rose = home + "/Rose.pes", tulip = home + "/Tulip.pes";
  cardtest::WriteFile(rose, cardtest::PesOf({svxtest::SquareDesign(300)}));
  cardtest::WriteFile(tulip, cardtest::PesOf({cardtest::Design(2)}));
  const struct {
    const char* make;
    std::vector<std::string> files;
    size_t numberAt, numberBytes;  // a field the write's own dialog fills differently (none: 0)
  } cases[] = {
      {"pfaff7570", {"c2001.pcs", "c2002.pcs"}, 0, 0},
      {"artista", {"Rose001.bac", "Rose001.pec", "Tulip002.bac", "Tulip002.pec"}, 37, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make);
    const std::string image = home + "/" + c.make + ".bin", saved = home + "/" + c.make + "-card.bin";
    ASSERT_EQ(svxcard(std::string("card compile --make ") + c.make + " -o " + image + " " + rose + " " + tulip), 0);
    {
      // The braces end the emulator before the card it saved is read below.
      linktest::Boxsim box({"--chip", "29F040", "--detect", " PCMCIA", "--save", saved});
      ASSERT_FALSE(box.path.empty());
      // The emulator log is printed only when the write fails.
      ASSERT_EQ(svxcard("card write --port " + box.path + " --make " + c.make + " --yes " + rose + " " + tulip), 0)
          << box.log();
    }
    cardtest::Bytes compiled = cardtest::ReadFile(image), card = cardtest::ReadFile(saved);
    // The saved card is the full 0x80000 bytes of a 29F040. The compiled image may be shorter.
    ASSERT_EQ(card.size(), 0x80000u);
    ASSERT_LE(compiled.size(), card.size());
    // Artista bytes 37 to 47 are taken from the card, so only the rest of the compiled image must
    // match.
    for (size_t i = 0; i < c.numberBytes; ++i) compiled[c.numberAt + i] = card[c.numberAt + i];
    EXPECT_TRUE(std::equal(compiled.begin(), compiled.end(), card.begin()));
    // Everything past the compiled image must still be 0xFF.
    EXPECT_TRUE(std::all_of(card.begin() + long(compiled.size()), card.end(), [](uint8_t b) { return b == 0xFF; }));
    const std::string out = home + "/" + c.make + "-read";
    {
      // A second emulator starts from the saved card, so the read sees exactly what the write
      // left.
      linktest::Boxsim box({"--chip", "29F040", "--detect", " PCMCIA", "--image", saved});
      ASSERT_EQ(svxcard("card read --port " + box.path + " -o " + out + " --prefix c"), 0);
    }
    // Only the presence of each design file is checked, not its contents.
    for (const std::string& f : c.files) EXPECT_TRUE(std::filesystem::exists(out + "/" + f)) << f;
  }
}
