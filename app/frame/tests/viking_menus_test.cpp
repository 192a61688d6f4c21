// The Viking menu medium: multi-design PES files split into private places, 36 places counted
// after splitting, thumbnails at their offsets of the menu files, empty places cleared, short
// templates refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/pes_builder.h"
#include "frame/media_copy.h"
#include "frame/viking_menus.h"
#include "plat/plat.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
using svx::frame::kMenuRowStride;
using svx::frame::kMenuSlotOffset;
using svx::frame::kMenuThumbRowBytes;
// The same examples folder as the media copy tests, taken from the build's source directory.
const std::string kExamples = std::string(SVX_SOURCE_DIR) + "/examples";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A writer that stands in for the SHV writer where the medium's own is not what is checked:
// the design's bytes under the new name.
int copyWriter(const char* out, uint8_t**, uint32_t*, const char* in, const uint8_t*, uint32_t, HQUIB) {
  std::error_code ec;
  fs::copy_file(in, out, fs::copy_options::overwrite_existing, ec);
  // The in and out names are the only arguments used. It returns 1 on success and -3 when the copy
  // fails.
  return ec ? -3 : 1;
}

// Version "0040" PES holding square designs of sizes 100, 150, 200 and so on. For 3 designs these
// are 100, 150 and 200, so the first part of every such file is the same square.
std::string multiDesignPes(const std::string& path, size_t designs) {
  svxtest::PesLayout layout;
  layout.version = "0040";
  std::vector<svxtest::PecDesign> parts;
  for (size_t i = 0; i < designs; ++i) parts.push_back(svxtest::SquareDesign(int(100 + 50 * i)));
  const svxtest::Bytes pes = svxtest::BuildPesFile(layout, parts);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pes.data()), long(pes.size()));
  return path;
}

// Medium 2 with its writer swapped for copyWriter and no unsupported check. The target is made
// again as an empty folder.
struct Medium {
  svx::frame::MediumInfo info = svx::frame::MediumFor(2);
  svx::frame::MediaCopyOptions options;
  svx::frame::MediaWork work;
  Medium(const std::string& target) {
    info.writer = copyWriter;
    info.unsupported = nullptr;
    fs::remove_all(target);
    fs::create_directories(target);
    options.media = 2, options.target = target;
  }
};

// True only when every byte of the slot's thumbnail equals byte. The thumbnail has kMenuThumbSide
// rows of kMenuThumbRowBytes bytes, each kMenuRowStride apart, starting from
// kMenuSlotOffset[slot].
bool thumbnailAt(const std::string& menu, size_t slot, uint8_t byte) {
  for (size_t r = 0; r < svx::frame::kMenuThumbSide; ++r)
    for (size_t b = 0; b < kMenuThumbRowBytes; ++b)
      if (uint8_t(menu[kMenuSlotOffset[slot] + kMenuRowStride * r + b]) != byte) return false;
  return true;
}

TEST(VikingMenus, SplitDesignsTakeTheirPlaces) {
  const std::string src = svxtest::testHome() + "/vsrc";
  fs::create_directories(src);
  std::vector<std::string> designs = {multiDesignPes(src + "/three.pes", 3), kExamples + "/flower.pes",
                                      multiDesignPes(src + "/two.pes", 2)};
  // The four copies of wave.pes bring the total to 3 + 1 + 2 + 4 = 10 places.
  for (int i = 0; i < 4; ++i) designs.push_back(kExamples + "/wave.pes");
  Medium m(svxtest::testHome() + "/viking");
  std::vector<svx::frame::MediaRow> rows;
  std::string why;
  ASSERT_TRUE(svx::frame::PlanVikingMenus(m.options, m.info, designs, &m.work, &rows, &why)) << why;
  // The selector, 10 designs (3 + 1 + 2 + 4), the four menu files.
  ASSERT_EQ(rows.size(), 1u + 10u + 4u);
  EXPECT_EQ(rows[0].toName, "MENU_SEL.PHV");
  EXPECT_EQ(rows[1].toName, "DES01_01.SHV");
  // Menu 1 takes nine places, so the tenth design opens DES02_01 in MENU_02.
  EXPECT_EQ(rows[10].toName, "DES02_01.SHV");
  EXPECT_EQ(rows[10].toFolder, m.options.target + "/MENU_02");
  // The parts of the two files are their own, in order, never one over another.
  EXPECT_NE(readAll(rows[1].from), readAll(rows[2].from));
  // rows[1] and rows[5] are each the first part of a split file. They have the same bytes but must
  // be separate files.
  EXPECT_NE(rows[1].from, rows[5].from);
  EXPECT_EQ(readAll(rows[1].from), readAll(rows[5].from));  // both squares of 100
  EXPECT_EQ(rows[4].design, kExamples + "/flower.pes");
  for (const svx::frame::MediaRow& r : rows) EXPECT_TRUE(r.error.empty()) << r.design << ": " << r.error;
  // Menu 1 holds nine thumbnails, menu 2 one; the other places are cleared.
  const std::string menu1 = readAll(rows[11].from), menu2 = readAll(rows[12].from), menu4 = readAll(rows[14].from);
  ASSERT_EQ(menu1.size(), 28800u);
  for (size_t s = 0; s < 9; ++s) {
    SCOPED_TRACE(s);
    // An all-zero slot would be cleared, and an all-0xAA slot would be untouched template bytes. A
    // drawn thumbnail is neither.
    EXPECT_FALSE(thumbnailAt(menu1, s, 0)) << "drawn";
    EXPECT_FALSE(thumbnailAt(menu1, s, 0xAA)) << "stitches in it";
  }
  EXPECT_FALSE(thumbnailAt(menu2, 0, 0));
  EXPECT_TRUE(thumbnailAt(menu2, 1, 0));
  EXPECT_TRUE(thumbnailAt(menu4, 8, 0));
  EXPECT_TRUE(fs::is_directory(m.options.target + "/MENU_04"));
}

TEST(VikingMenus, PlacesAreCountedAfterSplitting) {
  const std::string src = svxtest::testHome() + "/vsrc2";
  fs::create_directories(src);
  std::vector<std::string> designs;
  // Twelve files of three designs each give exactly 36 places.
  for (int i = 0; i < 12; ++i) designs.push_back(multiDesignPes(src + "/p" + std::to_string(i) + ".pes", 3));
  Medium m(svxtest::testHome() + "/viking2");
  std::vector<svx::frame::MediaRow> rows;
  std::string why;
  ASSERT_TRUE(svx::frame::PlanVikingMenus(m.options, m.info, designs, &m.work, &rows, &why)) << why;  // 36 exactly
  designs.push_back(kExamples + "/flower.pes");
  rows.clear();
  // Building a new Medium makes the target folder empty again before the second plan.
  Medium again(svxtest::testHome() + "/viking2");
  EXPECT_FALSE(svx::frame::PlanVikingMenus(again.options, again.info, designs, &again.work, &rows, &why));
  // The refusal counts the 37 places after splitting, and no rows are left behind.
  EXPECT_EQ(why.rfind("37 designs", 0), 0u) << why;
  EXPECT_TRUE(rows.empty());
}

TEST(VikingMenus, ShortTemplateIsRefused) {
  const std::string own = plat::homePath("template");
  fs::create_directories(own);
  // A menu template in the home folder is used in place of the medium's own, and its size is
  // checked before planning.
  std::ofstream(own + "/menu_03.mhv", std::ios::binary) << std::string(28707, '\xAA');  // one byte short
  Medium m(svxtest::testHome() + "/viking3");
  std::vector<svx::frame::MediaRow> rows;
  std::string why;
  EXPECT_FALSE(svx::frame::PlanVikingMenus(m.options, m.info, {kExamples + "/flower.pes"}, &m.work, &rows, &why));
  EXPECT_NE(why.find("menu_03.mhv holds 28707 bytes"), std::string::npos) << why;
  // The template is removed so later tests do not pick it up.
  fs::remove_all(own);
  std::vector<uint8_t> small(20000, 0);
  // With a 20000-byte buffer and a 64 × 32 thumbnail, slots 2 and 9 are refused while slot 6 is
  // patched.
  EXPECT_FALSE(svx::frame::PatchMenuThumbnail(&small, 2, std::vector<uint8_t>(64 * 32, 1)));
  EXPECT_TRUE(svx::frame::PatchMenuThumbnail(&small, 6, std::vector<uint8_t>(64 * 32, 1)));
  EXPECT_FALSE(svx::frame::PatchMenuThumbnail(&small, 9, std::vector<uint8_t>(64 * 32, 1)));
}

}  // namespace
