// The design colour items "Color%d": for each colour source a small design built here gives the
// colours expected from its own numbers or table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "design/design_info.h"
#include "design/huc_converters.h"
#include "support/dst_builder.h"
#include "support/huc_builder.h"
#include "quib.h"
#include "support/test_home.h"

using namespace svx;
using namespace svxtest;

namespace {

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r + 256 * g + 65536 * b; }

HucBytes hucFile(std::initializer_list<uint8_t> colours) {
  HucLayout s;
  s.label = "T";
  s.maxX = 1, s.maxY = 1;
  for (uint8_t c : colours) s.blocks.push_back({c, 0, 0, Units({{1, 1}})});
  return BuildHuc(s);
}

// Two colour blocks: a stitch, a colour change, a stitch, the end.
const std::vector<HusStitch> kTwoBlocks = {{0x80, 1, 1}, {0x84, 0, 0}, {0x80, 1, 1}, {0x90, 0, 0}};

HucBytes husFile(int16_t first, int16_t second) {
  HucBytes table;
  svx::AppendLe16(table, first), svx::AppendLe16(table, second);
  return BuildHusFile(kTwoBlocks, table, 2, false);
}

// One table entry for two blocks: the second has none.
HucBytes vipFile(uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t plain[4] = {r, g, b, 0};
  HucBytes table(4);
  VipScramble(plain, table.data(), 4);
  return BuildHusFile(kTwoBlocks, table, 1, true);
}

// An SHV section of two blocks with the HUS colour numbers given.
HucBytes shvFile(uint8_t c1, uint8_t c2) {
  HucBytes f(200, 0);
  std::memcpy(f.data(), "Embroidery disk ", 16);
  f[86] = 1, f[87] = 'S';
  f.insert(f.end(), {2, 0xC4, 0x28, 0x00, 0x30, 0x00, 0x00});
  f.insert(f.end(), 8, 0);
  svx::AppendBe32(f, 2);
  for (uint8_t c : {c1, c2}) {
    svx::AppendBe32(f, 1);
    f.push_back(c);
    f.insert(f.end(), 5, 0);
    svx::AppendBe16(f, 0), svx::AppendBe16(f, 0);
  }
  return Cat({f, Units({{1, 2}, {3, 4}})});
}

const HucBytes kJanomeRecords = {0x80, 0x02, 0x05, 0x05, 0x0A, 0x05, 0x80, 0x01, 0x01, 0x01, 0x80, 0x10};

HucBytes jefFile(uint32_t first, uint32_t second) {
  HucBytes f(116, 0);
  svx::StoreLe32(f.data() + 0, 132);
  svx::StoreLe32(f.data() + 24, 2);
  svx::StoreLe32(f.data() + 28, 4);
  svx::AppendLe32(f, first), svx::AppendLe32(f, second);
  svx::AppendLe32(f, 0), svx::AppendLe32(f, 0);
  return Cat({f, kJanomeRecords});
}

HucBytes sewFile(uint16_t first, uint16_t second) {
  HucBytes f(7544, 0);
  f[0] = 2;
  svx::StoreLe16(f.data() + 2, first);
  svx::StoreLe16(f.data() + 4, second);
  f[50] = 2, f[52] = 1;  // per-colour stitch counts
  return Cat({f, kJanomeRecords});
}

// Colour changes numbered 1, 2 (the Viking matching palette).
const HucBytes kExp = {0x0A, 0x05, 0x80, 0x04, 0x14, 0x00, 0x80, 0x04, 0x0A, 0x0A, 0x02, 0x02,
                       0x80, 0x01, 0x00, 0x00, 0x01, 0xFF};

// Two blocks; the table holds red and blue (0, red, green, blue each).
HucBytes xxxFile() {
  HucBytes f(256, 0);
  f.insert(f.end(), {0x0A, 0x05, 0x7F, 0x08, 0x01, 0x01});
  svx::StoreLe32(f.data() + 252, uint32_t(f.size()));
  f[0x27] = 2;
  f.insert(f.end(), {0x7F, 0x7F, 0x03, 0x14, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});
  return f;
}

// One colour record (tag, blue, green, red): red.
HucBytes eplFile() {
  HucBytes f;
  svx::AppendLe32(f, 7), svx::AppendLe32(f, 1);
  f.resize(32 + 12 + 2 * 504, 0);
  f.insert(f.end(), {0x00, 0x00, 0x00, 0xFF, 0x0A, 0x05, 0x82, 0x00, 0x14, 0x00, 0x01, 0x01, 0x81, 0x00});
  return f;
}

// A jump, a colour change: blocks numbered 1, 2.
HucBytes bacFile() {
  HucBytes f(8, 0);
  svx::AppendBe32(f, 12);
  f.insert(f.end(), {0x0A, 0x05, 0x80, 0x81, 0x14, 0x00, 0x01, 0x01, 0x80, 0x01, 0x02, 0x02});
  return f;
}

struct Case {
  const char* name;
  HucBytes file;
  std::vector<uint32_t> colours;
};

TEST(DesignColours, EachSourceGivesItsColours) {
  const Case cases[] = {
      // HUC block colours through the HUC-to-Viking map; 200 lies beyond the map (Viking 0).
      {"a.huc", hucFile({33, 19, 12, 200}), {rgb(0, 0, 132), rgb(255, 121, 123), rgb(247, 243, 247), 0}},
      // HUS 13 is HUC 33 (Viking 13), HUS 29 is HUC 7; a negative number maps to 0.
      {"a.hus", husFile(13, 29), {rgb(0, 0, 132), rgb(0, 130, 255)}},
      {"b.hus", husFile(-5, 12), {0, rgb(247, 243, 247)}},
      // SHV blocks carry HUS numbers: 13 as above, 200 beyond the HUS map.
      {"a.shv", shvFile(13, 200), {rgb(0, 0, 132), 0}},
      // Janome 3 and 10 are PEC 13 (Yellow) and 5 (Red); 500 is beyond the map ("Color #0").
      {"a.jef", jefFile(3, 10), {rgb(255, 255, 0), rgb(237, 23, 31)}},
      {"b.ptn", jefFile(500, 2), {rgb(32, 0, 0), rgb(240, 240, 240)}},
      {"a.sew", sewFile(2, 10), {rgb(240, 240, 240), rgb(237, 23, 31)}},
      // The VIP table entry as stored; the block without one takes (1 mod 29) + 1.
      {"a.vip", vipFile(10, 20, 30), {rgb(10, 20, 30), rgb(0, 255, 0)}},
      // No colour file beside the EMD design: Viking matching colours 1 and 2.
      {"a.emd", EmdFile(), {rgb(0, 0, 255), rgb(0, 255, 0)}},
      {"a.exp", kExp, {rgb(0, 0, 255), rgb(0, 255, 0)}},
      {"a.xxx", xxxFile(), {rgb(255, 0, 0), rgb(0, 0, 255)}},
      {"a.epl", eplFile(), {rgb(255, 0, 0)}},
      {"a.bac", bacFile(), {rgb(0, 0, 255), rgb(0, 255, 0)}},
      // Three colour blocks and no companion file: Brother entries 1, 2, 3.
      {"a.dst", BuildDst({St(1, 0), Cc(), St(1, 0), Cc(), St(1, 0)}),
       {rgb(14, 31, 124), rgb(10, 85, 163), rgb(48, 135, 119)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testHome() + "/" + c.name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), long(c.file.size()));
    HQUIB h = quibOpen("colours");
    EXPECT_EQ(GetDesignColours(h, path.c_str()), int(c.colours.size()));
    for (size_t i = 0; i <= c.colours.size(); ++i) {
      char tag[16], value[32] = {};
      std::snprintf(tag, sizeof tag, "Color%zu", i);
      quibGetString(h, tag, value, sizeof value);
      EXPECT_EQ(value, i < c.colours.size() ? std::to_string(c.colours[i]) : std::string()) << tag;
    }
    quibClose(h);
  }
}

TEST(DesignColours, UnreadableDesignsSetNothing) {
  HucBytes hugeJef = jefFile(3, 10);
  svx::StoreLe32(hugeJef.data() + 24, 0xFFFFFFF0u);  // colour table far beyond the file
  HucBytes cutHuc = hucFile({1, 2, 3});
  cutHuc.resize(40);  // block table cut off
  HucBytes manySew = sewFile(1, 2);
  manySew[0] = 16;  // more colours than SEW holds
  const Case cases[] = {{"c.jef", hugeJef, {}}, {"c.huc", cutHuc, {}}, {"c.sew", manySew, {}},
                        {"c.vip", HucBytes(20, 0), {}}, {"c.hus", HucBytes(60, 0xC8), {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testHome() + "/" + c.name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), long(c.file.size()));
    HQUIB h = quibOpen("colours");
    EXPECT_EQ(GetDesignColours(h, path.c_str()), 0);
    char value[32] = {};
    quibGetString(h, "Color0", value, sizeof value);
    EXPECT_STREQ(value, "");
    quibClose(h);
  }
  HQUIB h = quibOpen("colours");
  EXPECT_EQ(GetDesignColours(h, (testHome() + "/missing.huc").c_str()), 0);
  quibClose(h);
}

}  // namespace
