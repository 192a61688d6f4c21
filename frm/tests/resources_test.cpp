// Resource folders of packages: table resources, the clipboard table, and definitions that
// don't parse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frm_test_util.h"
#include "plat/plat.h"
#include "runtime.h"

using namespace frmtest;

namespace {

// Maps the package "testres" to a folder under home. forgetPackages makes the new FRM.INI take
// effect.
std::string makeResourceFolder() {
  std::string folder = plat::homePath("testres");
  std::filesystem::create_directories(folder);
  std::ofstream(plat::homePath("FRM.INI")) << "[Package Maps]\ntestres=" << folder << "\n";
  frm::forgetPackages();
  return folder;
}

// Two named columns, with "red" and "green" in column 0 of two appended rows.
HTABLE colourTable() {
  HTABLE t = tableCreate(2, 0);
  tableSetItem(t, TABLE_ROW_NAMES, 0, "Colour");
  tableSetItem(t, TABLE_ROW_NAMES, 1, "Code");
  for (const char* c : {"red", "green"}) tableSetItem(t, tableAddRow(t, TABLE_ROW_APPEND), 0, c);
  return t;
}

}  // namespace

TEST(ResourceTest, TableResourceAndClipboard) {
  useScript("");
  std::string folder = makeResourceFolder();
  auto holder = quib::Open("tblsrc");
  HTABLE t = colourTable();
  quibSetTable(holder, "Colours", t);
  // The first call with no buffer gives the needed size; the second fills the buffer and returns
  // the same size.
  std::vector<uint8_t> image(quibDumpItems(holder, nullptr, 0));
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(quibDumpItems(holder, image.data(), uint32_t(image.size())), image.size());
  std::ofstream out(folder + "/Colours.tbl", std::ios::binary);
  // The table file holds a two-byte length, low byte first, and then the dumped image.
  out.put(char(image.size() & 0xFF)).put(char(image.size() >> 8));
  out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  out.close();

  // "testres|Colours" is found as Colours.tbl in the mapped folder.
  HTABLE loaded = frmLoadTable(0, "testres|Colours");
  ASSERT_NE(loaded, 0u);
  EXPECT_EQ(tableRowCount(loaded), 2);
  char buf[32];
  tableGetItem(loaded, 1, 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "green");
  tableDestroy(loaded);

  // A missing table is reported unless its name begins with "?".
  EXPECT_EQ(frmLoadTable(0, "?testres|Nothing"), 0u);
  // No message appears for the "?" name, and then exactly one appears for the plain name.
  EXPECT_EQ(countContaining("message"), 0u);
  EXPECT_EQ(frmLoadTable(0, "testres|Nothing"), 0u);
  EXPECT_EQ(countContaining("message"), 1u);

  ASSERT_EQ(tableDataToClipboard(t, 4), 1);
  // The name "." loads the table from the clipboard.
  HTABLE clip = frmLoadTable(0, ".");
  ASSERT_NE(clip, 0u);
  EXPECT_EQ(tableRowCount(clip), 2);
  tableDestroy(clip);
  tableDestroy(t);
}

TEST(ResourceTest, DefinitionErrorsNameTheLine) {
  useScript("");
  std::string folder = makeResourceFolder();
  std::ofstream(folder + "/Broken.dlg") << "dialog \"Broken\"\n# fine so far\nfield Name colour=red\n";
  std::ofstream(folder + "/Badkind.dlg") << "slider Level id=3\n";
  std::ofstream(folder + "/Badexpr.dlg")
      << "field Name valid=\"a = 1\"\nbutton Go id=5 access=\"Name == '' || OK\"\nbutton OK id=1 default\n";
  auto data = quib::Open("defdata");
  EXPECT_EQ(frmDoDialog(0, "testres|Broken", 0, data), -1);
  EXPECT_EQ(countContaining("Cannot load dialog 'testres|Broken': line 3: unknown attribute 'colour'"), 1u) << record();
  EXPECT_EQ(frmDoDialog(0, "testres|Badkind", 0, data), -1);
  EXPECT_EQ(countContaining("line 1: unknown control kind 'slider'"), 1u);
  // Expressions that don't compile or name a pushbutton are refused; the dialog still runs.
  EXPECT_EQ(frmDoDialog(0, "testres|Badexpr", 0, data), 1);
  EXPECT_EQ(countContaining("\"Invalid expression: a = 1\""), 1u) << record();
  EXPECT_EQ(countContaining("\"Dependency on ActionButton is not allowed, BtnTag='OK'\""), 1u);
}
