// The HTML catalogue and the design sheet: tables of nine with page breaks between them, every
// picture present, tags balanced, hostile names shown as named and never as markup; pictures
// redrawn only where missing; the sheet's block pictures byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "frame/catalog.h"
#include "frame/design_threads.h"
#include "frame/html_page.h"
#include "plat/bytes.h"
#include "plat/plat.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
// Example designs in the source tree, copied into each test folder.
const std::string kExamples = std::string(SVX_SOURCE_DIR) + "/examples";
// Cycled through by designFolder, so design i has the kind of sample i % 4.
const char* const kSamples[] = {"flower.pes", "wave.dst", "spiral.pec", "frame.exp"};

// Empty when the file cannot be opened.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Searches again from one past each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A folder of n designs named d00.pes, ...; the first with a hostile name when asked.
std::vector<std::string> designFolder(const std::string& dir, size_t n, const std::string& hostile = "") {
  // Cleared first so files from an earlier run cannot change the counts.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> designs;
  for (size_t i = 0; i < n; ++i) {
    const std::string sample = kSamples[i % 4];
    // Names start at d10, and the extension comes from the sample: design 1 is d11.dst.
    std::string name = "d" + std::to_string(10 + i) + "." + plat::extension(sample);
    // The hostile name replaces only the name; the copied content is still the first sample.
    if (i == 0 && !hostile.empty()) name = hostile;
    fs::copy_file(kExamples + "/" + sample, dir + "/" + name);
    designs.push_back(dir + "/" + name);
  }
  return designs;
}

// Every src="..." of the page names a file of the folder (after percent-decoding).
void expectPicturesPresent(const std::string& page, const std::string& folder) {
  // Captures each src value, the part between its quotes.
  const std::regex src("src=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), src); it != std::sregex_iterator(); ++it) {
    std::string encoded = (*it)[1], name;
    for (size_t i = 0; i < encoded.size(); ++i) {
      // A '%' without two characters after it is copied as it stands: "ab%4" keeps "%4", while
      // "a%41" decodes to "aA".
      if (encoded[i] == '%' && i + 2 < encoded.size()) {
        name += char(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        name += encoded[i];
      }
    }
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  }
}

// Fields: designs, tables, breaks and fillers. Ten designs make two tables with one page break
// between them and cells rounded up to whole rows of three, (10 + 2) / 3 * 3 = 12, so two &nbsp;
// fillers; twelve fill their rows exactly.
TEST(Catalogue, TablesOfNineWithPageBreaks) {
  struct Case {
    size_t designs, tables, breaks, fillers;
  } cases[] = {{0, 0, 0, 0}, {9, 1, 0, 0}, {10, 2, 1, 2}, {12, 2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.designs);
    // A folder per case, so the cases do not share pictures.
    const std::string dir = svxtest::testHome() + "/cat" + std::to_string(c.designs);
    const std::vector<std::string> designs = designFolder(dir, c.designs);
    svx::frame::CatalogueResult r;
    std::string why;
    ASSERT_TRUE(svx::frame::BuildCatalogue(dir, designs, "Mine", 0, &r, &why)) << why;
    EXPECT_TRUE(r.problems.empty());
    const std::string page = readAll(r.page);
    EXPECT_EQ(count(page, "<table"), c.tables);
    EXPECT_EQ(count(page, "</table>"), c.tables);
    EXPECT_EQ(count(page, "<tr>"), count(page, "</tr>"));
    EXPECT_EQ(count(page, "<td"), count(page, "</td>"));
    EXPECT_EQ(count(page, "<td"), (c.designs + 2) / 3 * 3);
    EXPECT_EQ(count(page, "page-break-before"), c.breaks);
    EXPECT_EQ(count(page, "&nbsp;"), c.fillers);
    // Each design has exactly one 200 by 200 picture.
    EXPECT_EQ(count(page, "width=200 height=200"), c.designs);
    expectPicturesPresent(page, dir + "/Catalog");
  }
}

TEST(Catalogue, HostileNamesAreShownAsNamed) {
  const std::string hostile = "<img src=x onerror=alert(1)>\"&'.pes";
  const std::string dir = svxtest::testHome() + "/hostile";
  // Two real designs, then one path that does not exist, which becomes the single problem.
  std::vector<std::string> designs = designFolder(dir, 2, hostile);
  designs.push_back(dir + "/gone.pes");
  svx::frame::CatalogueResult r;
  std::string why;
  // The title is also markup and must come out escaped.
  ASSERT_TRUE(svx::frame::BuildCatalogue(dir, designs, "</title><script>alert(2)</script>", 0, &r, &why)) << why;
  const std::string page = readAll(r.page);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;&quot;&amp;'.pes"), std::string::npos);
  // The picture name is percent-encoded, with the dot before the design's extension turned into
  // '_' and ".bmp" appended.
  EXPECT_NE(page.find("src=\"%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E%22%26%27_pes.bmp\""), std::string::npos);
  EXPECT_EQ(count(page, "<img"), 4u);  // two designs, a picture and a colour bar each
  EXPECT_NE(page.find("gone.pes<br>"), std::string::npos);  // the missing design is listed
  ASSERT_EQ(r.problems.size(), 1u);
  expectPicturesPresent(page, dir + "/Catalog");
}

TEST(Catalogue, RebuildRedrawsOnlyWhatIsMissing) {
  const std::string dir = svxtest::testHome() + "/rebuild";
  const std::vector<std::string> designs = designFolder(dir, 3);
  svx::frame::CatalogueResult r;
  std::string why;
  ASSERT_TRUE(svx::frame::BuildCatalogue(dir, designs, "T", 0, &r, &why));
  const std::string kept = dir + "/Catalog/" + svx::frame::CataloguePictureName(designs[0]);
  const std::string gone = dir + "/Catalog/" + svx::frame::CataloguePictureName(designs[1]);
  // Written after the design was copied, so it is newer than its design.
  std::ofstream(kept, std::ios::trunc) << "marker";  // newer than its design: kept as it is
  fs::remove(gone);
  ASSERT_TRUE(svx::frame::BuildCatalogue(dir, designs, "T", 0, &r, &why));
  EXPECT_EQ(readAll(kept), "marker");
  // Only the removed picture is drawn again, and at full size.
  EXPECT_EQ(fs::file_size(gone), 41078u);
}

TEST(Catalogue, WriteListCopiesRefuseBadNames) {
  const std::string dir = svxtest::testHome() + "/wl";
  const std::vector<std::string> designs = designFolder(dir, 2);
  std::vector<std::string> copies, failed;
  std::string why;
  // A slash, "..", a name containing "..", and the empty name are all refused.
  for (const char* bad : {"a/b", "..", "x..y", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(svx::frame::CopyIntoNewCatalogue(dir, bad, designs, &copies, &failed, &why));
  }
  std::vector<std::string> withMissing = designs;
  withMissing.push_back(dir + "/none.pes");
  ASSERT_TRUE(svx::frame::CopyIntoNewCatalogue(dir, "new", withMissing, &copies, &failed, &why));
  // Copies get a two-digit number in list order; the missing design ends up in failed.
  EXPECT_EQ(copies, (std::vector<std::string>{dir + "/new/01-d10.pes", dir + "/new/02-d11.dst"}));
  ASSERT_EQ(failed.size(), 1u);
  copies.clear(), failed.clear();
  // Every target name already exists, so both designs fail and nothing is copied.
  ASSERT_TRUE(svx::frame::CopyIntoNewCatalogue(dir, "new", designs, &copies, &failed, &why));
  EXPECT_TRUE(copies.empty());  // existing copies are never replaced
  EXPECT_EQ(failed.size(), 2u);
}

TEST(DesignSheet, PageAndBlockPictures) {
  const std::string dir = svxtest::testHome() + "/sheet";
  // One design, so the sheet has one page and three block pictures.
  const std::vector<std::string> designs = designFolder(dir, 1);  // flower.pes: three colours
  std::string page, why;
  ASSERT_TRUE(svx::frame::BuildDesignSheet(designs[0], dir + "/html", "Sheet <1>", 0, &page, &why)) << why;
  const std::string html = readAll(page);
  expectPicturesPresent(html, page.substr(0, page.rfind('/')));
  EXPECT_NE(html.find("<title>Sheet &lt;1&gt;</title>"), std::string::npos);
  // Matches the width of 520 tenths of a millimetre shown for the same design in the keyboard
  // test.
  EXPECT_NE(html.find("52.0 mm"), std::string::npos);
  EXPECT_EQ(count(html, "width=96 height=96"), 3u);
  EXPECT_EQ(count(html, "&nbsp;"), 3u);
  EXPECT_EQ(count(html, "<table"), count(html, "</table>"));
  // The first block picture is named after the page, with "01.bmp" in place of the page's last
  // four characters.
  const std::string block = readAll(page.substr(0, page.size() - 4) + "01.bmp");
  ASSERT_EQ(block.size(), svx::frame::kBlockPictureFileSize);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(block.data());
  EXPECT_EQ(block.substr(0, 2), "BM");
  // BMP header fields: file size at offset 2, pixel-data offset at 10, width at 18, bits per pixel
  // at 28, image size at 34. One bit per pixel over 96 pixels gives 12-byte rows, 12 * 96 = 1152
  // bytes, and 14 + 40 header bytes plus two 4-byte palette entries give 62; 62 + 1152 = 1214.
  EXPECT_EQ(svx::LoadLe32(b + 2), 1214u);
  EXPECT_EQ(svx::LoadLe32(b + 10), 62u);
  EXPECT_EQ(svx::LoadLe32(b + 18), 96u);
  EXPECT_EQ(svx::LoadLe16(b + 28), 1u);
  EXPECT_EQ(svx::LoadLe32(b + 34), 1152u);
  EXPECT_EQ(svx::LoadLe32(b + 38), 3780u);
  // The first palette entry is white, so any set bit in the pixel data draws in the second colour.
  EXPECT_EQ(svx::LoadLe32(b + 54), 0xFFFFFFu);
  size_t inked = 0;
  for (size_t i = 62; i < block.size(); ++i) inked += block[i] != 0;
  EXPECT_GT(inked, 0u);  // the block is drawn
  // A second sheet of the same design goes to a folder of its own.
  std::string again;
  // The same design and folder give a different page path, so the first sheet is not overwritten.
  ASSERT_TRUE(svx::frame::BuildDesignSheet(designs[0], dir + "/html", "S", 0, &again, &why));
  EXPECT_NE(again, page);
  EXPECT_FALSE(svx::frame::BuildDesignSheet(dir + "/none.pes", dir + "/html", "S", 0, &again, &why));
}

TEST(HtmlPage, EscapingAndEncoding) {
  // The single quote stays as it is; <, >, & and the double quote are escaped.
  EXPECT_EQ(svx::frame::HtmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  // The slash and the quotes are encoded, while the dot is kept.
  EXPECT_EQ(svx::frame::PercentEncode("a b/\"x\".pes"), "a%20b%2F%22x%22.pes");
  svx::frame::HtmlPage p;
  // Attribute values are escaped, so a value cannot close its quotes or open a tag.
  p.tag("img", true, svx::frame::Attr("alt", "\"><script>"));
  EXPECT_EQ(p.str(), "<img alt=\"&quot;&gt;&lt;script&gt;\">\r\n");
}

}  // namespace
