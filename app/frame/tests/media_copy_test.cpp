// The media copy: each medium's folder layout, files that would share a name on the medium,
// failures per row, media this build cannot make, and a work folder left empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame/media_copy.h"
#include "plat/plat.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
// SVX_SOURCE_DIR comes from the build, so the example designs are found wherever the tests run.
const std::string kExamples = std::string(SVX_SOURCE_DIR) + "/examples";

// The folder is removed and made again, so each test starts from an empty directory under the test
// home.
std::string fresh(const std::string& name) {
  const std::string dir = svxtest::testHome() + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The copy may replace an existing file, so a test can put the same example under a new name as
// often as it needs.
std::string sample(const std::string& dir, const std::string& name, const std::string& example) {
  fs::create_directories(dir);
  fs::copy_file(kExamples + "/" + example, dir + "/" + name, fs::copy_options::overwrite_existing);
  return dir + "/" + name;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files under a folder, relative to it, sorted.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  // Sorting makes the comparisons independent of the order in which the directory iterator returns
  // files.
  std::sort(out.begin(), out.end());
  return out;
}

// Nothing of any copy is left in the run's work folder.
void expectWorkEmpty() {
  const std::string work = plat::runWorkFolder();
  // rfind(..., 0) == 0 is a starts-with test, so any entry whose name begins with "copy-" fails
  // the check.
  for (const auto& e : fs::directory_iterator(work))
    EXPECT_NE(e.path().filename().string().rfind("copy-", 0), 0u) << e.path();
}

TEST(MediaCopy, PlainMediaCopyFilesUnchangedToTheRoot) {
  const std::string src = fresh("src"), medium = fresh("stick");
  const std::vector<std::string> designs = {sample(src, "rose.pes", "flower.pes"), sample(src, "wave.dst", "wave.dst")};
  // Media 9, 0 and 42 are all expected to put both designs on the medium's root, byte for byte as
  // they are.
  for (int media : {9, 0, 42}) {
    SCOPED_TRACE(media);
    fs::remove_all(medium);
    fs::create_directories(medium);
    svx::frame::MediaCopyOptions o;
    // The comma operator sets both fields in one statement.
    o.media = media, o.target = medium;
    size_t reported = 0;
    // The callback is expected once per design, with the total row count of 2 each time.
    const svx::frame::MediaCopyResult r = svx::frame::CopyToMedium(o, designs, [&](size_t, size_t rows, const svx::frame::MediaRow&) {
      ++reported;
      EXPECT_EQ(rows, 2u);
    });
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(reported, 2u);
    EXPECT_EQ(tree(medium), (std::vector<std::string>{"rose.pes", "wave.dst"}));
    EXPECT_EQ(readAll(medium + "/rose.pes"), readAll(designs[0]));
  }
  expectWorkEmpty();
}

// ROSE.DST differs from rose.dst only in case. The second file is refused with an error that names
// the file already taken, while the first stays on the medium unchanged. A missing source fails
// its own row, and the whole result is then not ok.
TEST(MediaCopy, OneNameOnTheMediumNeverTakesTwoFiles) {
  const std::string src = fresh("src2"), medium = fresh("stick2");
  const std::string first = sample(src + "/a", "rose.dst", "wave.dst");
  const std::string second = sample(src + "/b", "ROSE.DST", "spiral.dst");
  const std::string missing = src + "/none.pes";
  svx::frame::MediaCopyOptions o;
  o.media = 9, o.target = medium;
  const svx::frame::MediaCopyResult r = svx::frame::CopyToMedium(o, {first, second, missing});
  EXPECT_FALSE(r.ok());
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_TRUE(r.rows[0].error.empty());
  EXPECT_NE(r.rows[1].error.find("rose.dst"), std::string::npos) << r.rows[1].error;
  EXPECT_NE(r.rows[2].error.find("cannot be opened"), std::string::npos);
  EXPECT_EQ(tree(medium), std::vector<std::string>{"rose.dst"});
  EXPECT_EQ(readAll(medium + "/rose.dst"), readAll(first));
}

// Each case refuses the copy as a whole. There is an error on the result, no rows, and nothing is
// written to the medium.
TEST(MediaCopy, WholeCopyRefusals) {
  const std::string src = fresh("src3"), medium = fresh("stick3");
  const std::string design = sample(src, "rose.pes", "flower.pes");
  struct Case {
    int media;
    std::string target;
    const char* says;
  } cases[] = {
      {7, medium, "EMD page files"},
      {10, medium, "companion file"},
      {9, medium + "/absent", "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    svx::frame::MediaCopyOptions o;
    o.media = c.media, o.target = c.target;
    const svx::frame::MediaCopyResult r = svx::frame::CopyToMedium(o, {design});
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    EXPECT_TRUE(r.rows.empty());
  }
  EXPECT_TRUE(tree(medium).empty());
}

}  // namespace

#include "design/design_info.h"
#include "quib_cpp.h"

namespace {

// Every design file under the medium reads back through our readers with its stitches.
void expectReadBack(const std::string& medium, size_t designs) {
  // The MHV and PHV menu files are skipped. Each other file must parse with a stitch count above
  // zero, and the count of files read must equal the number of designs given.
  size_t read = 0;
  for (const std::string& f : tree(medium)) {
    const std::string path = medium + "/" + f;
    if (plat::extensionIs(path, "mhv") || plat::extensionIs(path, "phv")) continue;
    SCOPED_TRACE(f);
    auto h = quib::Open("readback");
    EXPECT_GE(GetDesignInfo(h, path.c_str()), 0);
    EXPECT_GT(quibGetNumeric(h, "Stitches"), 0);
    ++read;
  }
  EXPECT_EQ(read, designs);
}

// With rotate 0, the three designs from DST, PEC and EXP sources get each medium's format and
// folder. Medium 2 puts all three in MENU_01 and still writes the menu files MENU_02 to MENU_04
// and the selector.
TEST(MediaCopy, EachMediumsLayoutReadsBack) {
  const std::string src = fresh("src4");
  const std::vector<std::string> designs = {sample(src, "rose.dst", "wave.dst"), sample(src, "tulip.pec", "spiral.pec"),
                                            sample(src, "lily.exp", "frame.exp")};
  struct Case {
    int media;
    std::vector<std::string> files;
  } cases[] = {
      {1, {"lily.pes", "rose.pes", "tulip.pes"}},
      {3, {"lily.exp", "rose.exp", "tulip.exp"}},
      {4, {"EMB_FILE/lily.jef", "EMB_FILE/rose.jef", "EMB_FILE/tulip.jef"}},
      {5, {"EmbF5/lily.jef", "EmbF5/rose.jef", "EmbF5/tulip.jef"}},
      {6, {"lily.dst", "rose.dst", "tulip.dst"}},
      {8, {"lily.tap", "rose.tap", "tulip.tap"}},
      {2, {"MENU_01/DES01_01.SHV", "MENU_01/DES01_02.SHV", "MENU_01/DES01_03.SHV", "MENU_01/MENU_01.MHV",
           "MENU_02/MENU_02.MHV", "MENU_03/MENU_03.MHV", "MENU_04/MENU_04.MHV", "MENU_SEL.PHV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    const std::string medium = fresh("medium" + std::to_string(c.media));
    svx::frame::MediaCopyOptions o;
    o.media = c.media, o.target = medium, o.rotate = 0;
    const svx::frame::MediaCopyResult r = svx::frame::CopyToMedium(o, designs);
    EXPECT_TRUE(r.ok()) << r.error;
    for (const svx::frame::MediaRow& row : r.rows) EXPECT_TRUE(row.error.empty()) << row.design << ": " << row.error;
    EXPECT_EQ(tree(medium), c.files);
    expectReadBack(medium, designs.size());
  }
  // A design already in the medium's format goes as it is.
  EXPECT_EQ(readAll(svxtest::testHome() + "/medium6/rose.dst"), readAll(designs[0]));
  expectWorkEmpty();
}

TEST(MediaCopy, ConvertedNamesThatMeetAndFailedConversions) {
  const std::string src = fresh("src5"), medium = fresh("stick5");
  // rose.dst converted to EXP needs the name rose.exp. The real rose.exp then meets that name and
  // fails on its row. broken.pes has only a header, so its conversion fails.
  const std::string dst = sample(src, "rose.dst", "wave.dst"), exp = sample(src, "rose.exp", "frame.exp");
  const std::string broken = src + "/broken.pes";
  std::ofstream(broken) << "#PES0001 but nothing after";
  // A person's file of the same name in the run's work folder is never touched.
  const std::string own = plat::joinPath(plat::runWorkFolder(), "rose.exp");
  // A file with the name the conversion would use is put in the work folder, and the test expects
  // it to stay untouched.
  std::ofstream(own) << "mine";
  svx::frame::MediaCopyOptions o;
  o.media = 3, o.target = medium, o.rotate = 0;
  const svx::frame::MediaCopyResult r = svx::frame::CopyToMedium(o, {dst, exp, broken});
  EXPECT_FALSE(r.ok());
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_TRUE(r.rows[0].error.empty());
  EXPECT_NE(r.rows[1].error.find("rose.exp"), std::string::npos) << r.rows[1].error;
  EXPECT_NE(r.rows[2].error.find("conversion to EXP failed"), std::string::npos) << r.rows[2].error;
  EXPECT_EQ(tree(medium), std::vector<std::string>{"rose.exp"});
  EXPECT_NE(readAll(medium + "/rose.exp"), readAll(exp));  // the converted DST, not the EXP under it
  EXPECT_EQ(readAll(own), "mine");
  // The file is removed so it does not stay in the shared work folder.
  fs::remove(own);
  expectWorkEmpty();
}

}  // namespace
