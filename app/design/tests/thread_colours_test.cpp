/*
 * Tests the thread-colour tables: the Brother palette and its bounds, the maps between colour
 * numberings, nearest-colour matching, and writing thread charts as comma-separated .tch text. A
 * chart is an array of ThreadRecord that opens with a record holding only the chart's brand and
 * ends with a record whose brand is null. Chart files are written under the test home's Charts
 * folder, or beside the colour file they come from.
 */
#include "design/thread_colours.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "design/design_types.h"
#include "support/test_home.h"
#include "support/files.h"

using namespace svx;
using svxtest::testHome;

namespace {

using svxtest::ReadText;

// The chart's terminator sits at kBrotherEntries + 1, one past the entries that follow the
// brand-only first record.
TEST(BrotherPalette, EntriesAndBounds) {
  const ThreadRecord* chart = BrotherChart();
  EXPECT_STREQ(chart[0].brand, "Brother");
  EXPECT_EQ(chart[0].name, nullptr);
  EXPECT_EQ(chart[kBrotherEntries + 1].brand, nullptr);
  EXPECT_STREQ(BrotherEntry(0).name, "Color #0");
  EXPECT_STREQ(BrotherEntry(1).name, "Prussian Blue");
  EXPECT_EQ(BrotherEntry(1).number, 7u);
  EXPECT_STREQ(BrotherEntry(1).brand, "PES");
  EXPECT_STREQ(BrotherEntry(1).type, "A");
  // ColourValue packs r + 256 g + 65536 b, so entry 1 is the colour (14, 31, 124).
  EXPECT_EQ(ColourValue(BrotherRgb(1)), 14u + 256u * 31 + 65536u * 124);
  EXPECT_STREQ(BrotherEntry(20).name, "Black");
  EXPECT_STREQ(BrotherEntry(kBrotherLargestWritten).name, "Applique");
  EXPECT_STREQ(BrotherEntry(66).name, "Undefined");
  // Indices read from files never leave the palette.
  for (int bad : {67, 200, 255, -1})
    EXPECT_STREQ(BrotherEntry(bad).name, "Not Defined") << bad;
}

// Past the last index of its map (HUS 30, HUC 44, Janome 79) or below zero, each map returns 0,
// except MapHucToPec, which gives 20 there.
TEST(ColourMaps, ValuesAndBounds) {
  EXPECT_EQ(MapHusToHuc(13), 33);
  EXPECT_EQ(MapHusToHuc(29), 7);
  EXPECT_EQ(MapHusToHuc(30), 0);
  EXPECT_EQ(MapHucToViking(43), 27);
  EXPECT_EQ(MapHucToViking(44), 0);
  EXPECT_EQ(MapHucToPec(0), 20);
  EXPECT_EQ(MapHucToPec(64), 20);
  EXPECT_EQ(MapHucToPec(65), 20);
  EXPECT_EQ(MapJanomeToPec(78), 6);
  EXPECT_EQ(MapJanomeToPec(79), 0);
  EXPECT_EQ(MapJanomeToHuc(0), 24);
  EXPECT_EQ(MapJanomeToHuc(-3), 0);
  EXPECT_EQ(HucBlockToPec(3), 5);    // HUS 3 -> HUC 3 -> PEC 5 (Red)
  EXPECT_EQ(HucBlockToPec(13), 1);   // HUS 13 -> HUC 33 -> PEC 1
  EXPECT_EQ(HucBlockToPec(35), 5);   // beyond the HUS map: taken as a HUC colour
  EXPECT_EQ(HucBlockToPec(255), 20);
  EXPECT_EQ(VikingRgb(32).r, 253);
  EXPECT_EQ(VikingRgb(33).r, 0);
  EXPECT_EQ(VikingMatchRgb(28).r, 230);
}

TEST(MatchPaletteColour, NearestFirstWins) {
  struct Case { int r, g, b, palette, index; };
  const Case cases[] = {
      {14, 31, 124, kPaletteBrother, 1},
      {0, 0, 0, kPaletteBrother, 20},
      {255, 255, 0, kPaletteBrother, 13},
      {220, 220, 220, kPaletteBrother, 65},  // "Not Defined" takes part in matching
      {253, 253, 253, kPaletteBrother, 29},  // "Undefined" (66) does not
      {0, 0, 0, kPaletteViking, 0},          // first of equal entries
      {255, 255, 255, kPaletteViking, 12},
      {130, 130, 130, kPaletteViking, 6},
  };
  // The red value in the failure message tells which case failed.
  for (const Case& c : cases) EXPECT_EQ(MatchPaletteColour(c.r, c.g, c.b, c.palette), c.index) << c.r;
}

TEST(ThreadCharts, WriteChartFile) {
  // A "/" in the chart name becomes "_" in the file name, and each line is number, brand, name,
  // type and r, g, b, ended by CRLF, with the eighth field left out.
  const ThreadRecord chart[] = {{0, "My/Chart", nullptr, nullptr, 0, 0, 0, 0},
                                {12, "PES", "Blue", "A", 1, 2, 3, 0},
                                {7, "RGB", "Red", "B", 255, 0, 0, 0},
                                {0, nullptr, nullptr, nullptr, 0, 0, 0, 0}};
  ASSERT_EQ(WriteChartFile(chart), 1);
  EXPECT_EQ(ReadText(testHome() + "/Charts/My_Chart.tch"), "12,PES,Blue,A,1,2,3\r\n7,RGB,Red,B,255,0,0\r\n");
  ASSERT_EQ(WriteChartFile(BrotherChart()), 1);
  std::string brother = ReadText(testHome() + "/Charts/Brother.tch");
  // The first 25 characters are exactly the first line, CRLF included.
  EXPECT_EQ(brother.substr(0, 25), "0,PES,Color #0,A,32,0,0\r\n");
  EXPECT_NE(brother.find("900,PES,Black,A,0,0,0\r\n"), std::string::npos);
  // A chart with an empty name writes nothing and returns 0.
  const ThreadRecord nameless[] = {{0, "", nullptr, nullptr, 0, 0, 0, 0}, {0, nullptr, nullptr, nullptr, 0, 0, 0, 0}};
  EXPECT_EQ(WriteChartFile(nameless), 0);
}

TEST(ThreadCharts, MakeChartFromColours) {
  const uint8_t colours[] = {10, 20, 30, 0, 255, 0, 1, 9};
  uint8_t* out = nullptr;
  uint32_t n = 0;
  // Each colour takes four bytes, of which the fourth is skipped: (10, 20, 30) and (255, 0, 1),
  // numbered from 1.
  ASSERT_EQ(MakeChartFromColours(nullptr, &out, &n, nullptr, colours, sizeof colours, 2), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
            "1,RGB,RGB(10,20,30),A,10,20,30\r\n2,RGB,RGB(255,0,1),A,255,0,1\r\n");
  std::free(out);
  // Seven bytes for one colour and eight for three both fail: the length must be four bytes a
  // colour.
  EXPECT_EQ(MakeChartFromColours(nullptr, &out, &n, nullptr, colours, 7, 1), -1);
  EXPECT_EQ(MakeChartFromColours(nullptr, &out, &n, nullptr, colours, 8, 3), -1);

  // From a colour file, written beside it.
  std::string rgb = testHome() + "/design.rgb";
  std::ofstream(rgb, std::ios::binary).write(reinterpret_cast<const char*>(colours), 4);
  // With only the colour file's path, the chart is read from it and written beside it under the
  // same stem.
  ASSERT_EQ(MakeChartFromColours(nullptr, nullptr, nullptr, rgb.c_str(), nullptr, 0, 1), 0);
  EXPECT_EQ(ReadText(testHome() + "/design.tch"), "1,RGB,RGB(10,20,30),A,10,20,30\r\n");
  // An output path in a folder that does not exist returns -3.
  EXPECT_EQ(MakeChartFromColours((testHome() + "/none/x.tch").c_str(), nullptr, nullptr, rgb.c_str(), nullptr, 0, 1), -3);
}

}  // namespace
