// The design lists and the properties of a design: folders with mixed case, subfolders, dot
// files and overlapping patterns; the file list kept when nothing changed; the one check for
// chosen and dropped files; saving as PEC under a free name; the main dialog and the properties
// dialog driven from the keyboard through the terminal presenter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame/design_lists.h"
#include "frame/properties.h"
#include "frame/settings.h"
#include "items.h"
#include "plat/plat.h"
#include "quib_cpp.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
// Example designs in the source tree, copied into the test folders.
const std::string kExamples = std::string(SVX_SOURCE_DIR) + "/examples";

// Removed and created again so each test starts from an empty folder.
std::string freshFolder(const std::string& name) {
  const std::string dir = svxtest::testHome() + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Without an example the file holds plain text and is no design; an example is copied over any
// file of that name.
void put(const std::string& dir, const std::string& name, const std::string& example = "") {
  if (example.empty()) std::ofstream(dir + "/" + name) << "not a design";
  else fs::copy_file(kExamples + "/" + example, dir + "/" + name, fs::copy_options::overwrite_existing);
}

// Only the file names, so expectations do not depend on the test home.
std::vector<std::string> names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(plat::fileName(p));
  return out;
}

// Mixed case, a subfolder named like a design, a dot file and two patterns that overlap.
std::string mixedFolder() {
  // A dot file and a subfolder named like a design are never listed in the cases below.
  const std::string dir = freshFolder("mixed");
  put(dir, "b.pes", "flower.pes");
  put(dir, "A.PES", "wave.pes");
  put(dir, "c.Pec", "spiral.pec");
  put(dir, ".hidden.pes", "flower.pes");
  put(dir, "notes.txt");
  fs::create_directories(dir + "/sub.pes");
  return dir;
}

// Patterns match without regard to case; files come in pattern order and by name within a pattern,
// each file only once, as "*.pec;*.pes" puts c.Pec first.
TEST(DesignLists, FolderListingFollowsThePatterns) {
  const std::string dir = mixedFolder();
  struct Case {
    const char* patterns;
    std::vector<std::string> expected;
  } cases[] = {
      {"*.pes", {"A.PES", "b.pes"}},
      {"*.pes;*.pec", {"A.PES", "b.pes", "c.Pec"}},
      {"*.pec;*.pes", {"c.Pec", "A.PES", "b.pes"}},
      {"*.pes;*.p*;*", {"A.PES", "b.pes", "c.Pec", "notes.txt"}},  // each file once
      {"*.dst", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns);
    EXPECT_EQ(names(svx::frame::ListDesignFiles(dir, c.patterns)), c.expected);
  }
  EXPECT_TRUE(svx::frame::ListDesignFiles(dir + "/none", "*").empty());
}

TEST(DesignLists, FilterPatternsAndCataloguePictures) {
  // Entries "A"/"a" and "B"/"b;c", then the terminating NUL.
  const std::vector<char> list = {'A', 0, 'a', 0, 'B', 0, 'b', ';', 'c', 0, 0};
  // Yields the pattern half of entry n; an index past the end or a negative one falls back to
  // entry 0.
  EXPECT_EQ(svx::frame::FilterPatterns(list, 1), "b;c");
  EXPECT_EQ(svx::frame::FilterPatterns(list, 2), "a");  // past the end: entry 0
  EXPECT_EQ(svx::frame::FilterPatterns(list, -1), "a");
  struct Case {
    const char* path;
    const char* design;
  } cases[] = {
      {"/d/designs/Catalog/rose_pes.bmp", "/d/designs/rose.pes"},
      {"/d/designs/catalog/a.b_pes.bmp", "/d/designs/a.b.pes"},
      {"Catalog/rose_dst.BMP", "rose.dst"},
      {"/d/designs/Other/rose_pes.bmp", ""},
      {"/d/designs/Catalog/rose_pesc.bmp", ""},
      {"/d/designs/Catalog/_pes.bmp", ""},
      {"/d/designs/Catalog/rose.pes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(svx::frame::CatalogueDesignOf(c.path), c.design);
  }
}

TEST(DesignLists, FileTableKeepsItsSelectionWhenNothingChanged) {
  const std::string dir = mixedFolder();
  auto data = quib::Open("lists_test");
  quibSetString(data, items::kReadDirectory, dir.c_str());
  quibSetNumeric(data, "FilterIndex", 1);  // PES designs
  EXPECT_TRUE(svx::frame::RebuildFileTable(data));
  // A rebuild that changes the rows returns true and selects row 0.
  EXPECT_EQ(names(svx::frame::TableRows(data, svx::frame::kFileTable)), (std::vector<std::string>{"A.PES", "b.pes"}));
  EXPECT_EQ(quibTableGetSelection(data, svx::frame::kFileTable), 0);
  quibTableSetSelection(data, svx::frame::kFileTable, 1);
  // Nothing changed, so false is returned and the selection stays on row 1.
  EXPECT_FALSE(svx::frame::RebuildFileTable(data));
  EXPECT_EQ(quibTableGetSelection(data, svx::frame::kFileTable), 1);
  // A new file changes the rows, so the selection goes back to row 0.
  put(dir, "0.pes", "frame.pes");
  EXPECT_TRUE(svx::frame::RebuildFileTable(data));
  EXPECT_EQ(quibTableGetSelection(data, svx::frame::kFileTable), 0);
  // "ReadIndex" is used once and names its filter.
  quibSetNumeric(data, "ReadIndex", 2);
  EXPECT_TRUE(svx::frame::RebuildFileTable(data));
  EXPECT_EQ(names(svx::frame::TableRows(data, svx::frame::kFileTable)), std::vector<std::string>{"c.Pec"});
  EXPECT_EQ(quib::ItemText(data, "ReadFileType"), "PEC designs (*.pec)");
  EXPECT_EQ(quibGetType(data, "ReadIndex"), 0u);
  // Lists A.PES, b.pes, c.Pec and 0.pes; notes.txt is not a design file.
  quibSetNumeric(data, "FilterIndex", 99);  // past the list: all design files
  svx::frame::RebuildFileTable(data);
  EXPECT_EQ(svx::frame::TableRows(data, svx::frame::kFileTable).size(), 4u);
}

TEST(DesignLists, ChosenAndDroppedFilesPassOneCheck) {
  const std::string dir = mixedFolder();
  fs::create_directories(dir + "/Catalog");
  // The picture stands for b.pes, so b.pes is added instead of the picture.
  put(dir + "/Catalog", "b_pes.bmp");
  put(dir, "broken.pes");
  auto data = quib::Open("lists_test");
  std::vector<std::string> refused;
  const int32_t added = svx::frame::AppendToWriteList(
      data, {dir + "/A.PES", dir + "/Catalog/b_pes.bmp", dir + "/broken.pes", dir + "/notes.txt", dir + "/gone.pes"},
      &refused);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(svx::frame::TableRows(data, items::kDesignTable), (std::vector<std::string>{dir + "/A.PES", dir + "/b.pes"}));
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_NE(refused[0].find("broken.pes"), std::string::npos);
  EXPECT_NE(refused[1].find("not a design file"), std::string::npos);
  EXPECT_NE(refused[2].find("cannot be opened"), std::string::npos);
  EXPECT_EQ(quibTableGetColIndex(data, items::kDesignTable, svx::frame::kListColumn), 0);
  // Dropping a design adds it and returns 1; a non-design returns 0 and leaves the list at three
  // rows.
  EXPECT_EQ(WriteListDrop(data, (dir + "/c.Pec").c_str()), 1);
  EXPECT_EQ(WriteListDrop(data, (dir + "/notes.txt").c_str()), 0);
  EXPECT_EQ(svx::frame::TableRows(data, items::kDesignTable).size(), 3u);
}

TEST(Properties, SavedAsPecUnderAFreeName) {
  const std::string dir = freshFolder("props");
  put(dir, "a.b.dst", "wave.dst");
  // a.b.pec is free, so only the last extension is swapped and the number is not used.
  EXPECT_EQ(svx::frame::FreePecName(dir + "/a.b.dst", 0x1234), dir + "/a.b.pec");
  std::string pec, why;
  ASSERT_TRUE(svx::frame::SaveDesignAsPec(dir + "/a.b.dst", &pec, &why)) << why;
  EXPECT_EQ(pec, dir + "/a.b.pec");
  // a.b.pec now exists, so the number is appended as eight lower-case hex digits.
  EXPECT_EQ(svx::frame::FreePecName(dir + "/a.b.dst", 0xabc), dir + "/a.b00000abc.pec");
  std::ofstream(dir + "/a.b00000abc.pec") << "taken";
  // That name is taken as well, so "-2" is added before the extension.
  EXPECT_EQ(svx::frame::FreePecName(dir + "/a.b.dst", 0xabc), dir + "/a.b00000abc-2.pec");
  // The PEC file reads back as the same design.
  auto a = quib::Open("props_a"), b = quib::Open("props_b");
  ASSERT_TRUE(svx::frame::FillDesignProperties(a, dir + "/a.b.dst"));
  ASSERT_TRUE(svx::frame::FillDesignProperties(b, pec));
  for (const char* tag : {"width", "height", "Stitches"}) EXPECT_EQ(quibGetNumeric(a, tag), quibGetNumeric(b, tag)) << tag;
  // The file is a PEC design already, so it is refused.
  EXPECT_FALSE(svx::frame::SaveDesignAsPec(pec, &pec, &why));  // a PEC file already
}

TEST(Properties, ChartHeaderAndArea) {
  const std::string dir = freshFolder("props2");
  put(dir, "rose.pes", "flower.pes");
  put(dir, "bad.pes");
  std::string chart, why;
  ASSERT_TRUE(svx::frame::WriteDesignChart(dir + "/rose.pes", &chart, &why)) << why;
  // The chart is written next to the design, with ".tch" in place of ".pes".
  EXPECT_EQ(chart, dir + "/rose.tch");
  std::ifstream in(chart);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("1,RGB,RGB(", 0), 0u) << first;
  std::vector<std::pair<std::string, std::string>> fields;
  EXPECT_TRUE(svx::frame::DesignHeaderFields(dir + "/rose.pes", &fields, &why));
  EXPECT_FALSE(fields.empty());
  // The chart is not a design, so it has no header fields.
  EXPECT_FALSE(svx::frame::DesignHeaderFields(dir + "/rose.tch", &fields, &why));
  ASSERT_TRUE(svx::frame::SetDesignArea(dir + "/rose.pes", 600, 800, &why)) << why;
  auto h = quib::Open("props_area");
  ASSERT_TRUE(svx::frame::FillDesignProperties(h, dir + "/rose.pes"));
  EXPECT_EQ(quibGetNumeric(h, "width"), 600);
  EXPECT_EQ(quibGetNumeric(h, "height"), 800);
  // An unreadable design loses its extents but keeps its name.
  EXPECT_FALSE(svx::frame::FillDesignProperties(h, dir + "/bad.pes"));
  // Every extent item is removed, and "name108" is left as a single space.
  for (const char* tag : svx::frame::kExtentItems) EXPECT_EQ(quibGetType(h, tag), 0u) << tag;
  EXPECT_EQ(quib::ItemText(h, "name108"), " ");
}

}  // namespace

namespace {

// Runs a dialog with the terminal presenter reading input; what it printed.
std::string atTheKeyboard(const std::string& input, const char* path, HQUIB temp, HQUIB data) {
  // The dialog's output goes to this file while the presenter runs.
  const std::string out = svxtest::testHome() + "/terminal.txt";
  int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);
  int fds[2];
  if (pipe(fds) != 0) return "";
  // The whole input is written into the pipe before the dialog starts, and the write end is closed
  // so reading ends at its last line.
  if (write(fds[1], input.data(), input.size()) != ssize_t(input.size())) return "";
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  // Flushed before stdout is redirected so earlier output does not land in the file, and again
  // afterwards so the dialog's output is all in it.
  std::fflush(stdout);
  FILE* f = std::fopen(out.c_str(), "w");
  dup2(fileno(f), STDOUT_FILENO);
  frmUseTerminalPresenter();
  frmDoDialog(0, path, temp, data);
  std::fflush(stdout);
  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedIn), close(savedOut);
  std::fclose(f);
  // Switches back to the batch presenter with an empty script for the tests that follow.
  frmUseBatchPresenter("", 0);
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DesignLists, MainDialogListAndPropertiesFromTheKeyboard) {
  const std::string dir = mixedFolder();
  auto data = quib::Open("keyboard_data");
  auto scen = quib::Open("keyboard_scen");
  quibSetString(data, items::kReadDirectory, dir.c_str());
  quibSetNumeric(data, "FilterIndex", 0);
  // The dialog path carries the name "Ada" in quotes.
  const std::string out = atTheKeyboard("4=1\n16\n18\nq\nq\n", "SvxRes|Stevanox \"Ada\"", scen, data);
  // Row 1 chosen by its number, its properties shown, then the next design of the list.
  const size_t props = out.find("== Design properties ==\n  1. " + dir + "/b.pes");
  ASSERT_NE(props, std::string::npos) << out;
  const size_t next = out.find("== Design properties ==\n  1. " + dir + "/c.Pec", props);
  ASSERT_NE(next, std::string::npos) << out;
  // c.Pec is a PEC file already, so its Save as PEC button is greyed.
  EXPECT_NE(out.find("[Save as PEC] (greyed)", next), std::string::npos);
  EXPECT_NE(out.find("Width (0.1 mm): 520", props), std::string::npos);
  // Back in the main dialog, b.pes is still the marked row 1.
  EXPECT_NE(out.find("*1 " + dir + "/b.pes", out.find("== Stevanox", next)), std::string::npos);
  // The pictures drawn for the dialog are gone with it.
  for (const auto& e : fs::directory_iterator(plat::runWorkFolder()))
    EXPECT_EQ(e.path().extension(), "") << e.path();
}

}  // namespace

namespace {

std::string batchRecord() {
  // The first call with no buffer returns the size needed; the second fills the string, and the
  // resize drops the trailing NULs.
  uint32_t n = frmBatchRecord(nullptr, 0);
  std::string s(n, '\0');
  frmBatchRecord(s.data(), n);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// A menu selector whose title tries to end the dialog command it goes into.
std::vector<uint8_t> hostileMenuFile(size_t size) {
  // The title is copied at offset 90 and cut to 32 bytes; the menu name goes at 478, and two more
  // bytes are set only when the file is long enough.
  std::vector<uint8_t> f(size, 0);
  const char title[] = "Roses\" \"x\x01\x1b'y' ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // longer than 32
  std::memcpy(f.data() + 90, title, 32);
  std::memcpy(f.data() + 478, "Menu \"one\"", 10);
  if (size > 1257) f[1252] = 2, f[1257] = 1;
  return f;
}

TEST(Properties, MenuSelectorTitlesAreCleanedAndBounded) {
  svx::frame::VikingMenuFile m;
  ASSERT_TRUE(svx::frame::ReadVikingMenuFile(hostileMenuFile(1273), &m));
  // Of the 32 bytes, quotes and control characters are dropped: "Roses\" \"x\x01\x1b'y' " becomes
  // "Roses xy " and 17 letters remain, A to Q.
  EXPECT_EQ(m.title, "Roses xy ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(m.menus, 2u);
  EXPECT_EQ(m.firstMenu, 1u);
  ASSERT_EQ(m.names.size(), 4u);
  EXPECT_EQ(m.names[0], "Menu one");
  // One byte shorter than the file read above, so it is refused.
  EXPECT_FALSE(svx::frame::ReadVikingMenuFile(hostileMenuFile(1272), &m));  // the menu record is cut

  const std::string dir = freshFolder("menus");
  const std::vector<uint8_t> f = hostileMenuFile(1280);
  std::ofstream(dir + "/menu_sel.phv", std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
  std::ofstream(dir + "/short.phv") << "short";
  auto data = quib::Open("menus_data");
  quibSetString(data, items::kReadDirectory, dir.c_str());
  svx::frame::StoreListTable(data, items::kDesignTable, {dir + "/menu_sel.phv", dir + "/short.phv"});
  // Opens the properties of each row in turn; the second is the five-byte file.
  frmUseBatchPresenter("[SvxRes|Stevanox]\nselect WriteList 0\npress Designs\nselect WriteList 1\npress Designs\nend 2\n", 0);
  frmBatchClearRecord();
  frmDoDialog(0, "SvxRes|Stevanox Ada", 0, data);
  const std::string r = batchRecord();
  EXPECT_NE(r.find("dialog SvxRes|PropertiesV \"Roses xy ABCDEFGHIJKLMNOPQ\""), std::string::npos) << r;
  EXPECT_NE(r.find("short.phv is damaged"), std::string::npos) << r;
}

}  // namespace

namespace {

TEST(DesignLists, MainDialogButtonsInBatch) {
  const std::string dir = mixedFolder();
  auto data = quib::Open("buttons_data");
  quibSetString(data, items::kReadDirectory, dir.c_str());
  quibSetString(data, "WriteDirectory", "/nonexistent");
  // /bin/true stands in as the browser, so opening the catalogue shows nothing.
  setenv("STEVANOX_BROWSER", "/bin/true", 1);
  // Each bracketed section scripts one dialog: the main list, the file adder, the title question
  // for the catalogue and its closing message.
  const std::string script =
      "[SvxRes|Stevanox]\npress AddFiles\nselect WriteList 0\npress Delete\npress ClipWrite\npress Catalog\n"
      "press DeleteAll\nend 2\n"
      "[SvxRes|AddFiles]\nset WriteDirectory " + dir + "\nset AddNames \"*.pes;c.Pec;notes.txt\"\npress OK\n"
      "[SvxRes|GetField]\nset Value \"My <designs>\"\npress OK\n"
      "[SvxRes|CatalogCreated]\npress OK\n";
  frmUseBatchPresenter(script.c_str(), 0);
  frmBatchClearRecord();
  frmDoDialog(0, "SvxRes|Stevanox Ada", 0, data);
  const std::string r = batchRecord();
  // notes.txt is refused and said so; A.PES is removed again.
  EXPECT_NE(r.find("notes.txt: not a design file of a known kind"), std::string::npos) << r;
  std::string clip;
  ASSERT_TRUE(plat::clipboardGetText(&clip));
  // A.PES was deleted before the list was copied; paths are separated by CR LF.
  EXPECT_EQ(clip.find("A.PES"), std::string::npos) << clip;
  EXPECT_NE(clip.find(dir + "/b.pes\r\n" + dir + "/c.Pec"), std::string::npos) << clip;
  // The folder set in the file adder is written to the settings file.
  EXPECT_EQ(plat::profileGet("Options", "WriteDirectory", "", kSettingsFile), dir);
  // The catalogue of the file list, and the write list removed after the question.
  EXPECT_NE(r.find("Catalog"), std::string::npos);
  std::ifstream page(dir + "/Catalog/index.htm");
  const std::string html((std::istreambuf_iterator<char>(page)), {});
  EXPECT_NE(html.find("<title>My &lt;designs&gt;</title>"), std::string::npos) << html;
  // After DeleteAll the design table item is gone altogether.
  EXPECT_EQ(quibGetType(data, items::kDesignTable), 0u);
}

}  // namespace
