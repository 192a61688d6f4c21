// The HUC converter and the routes into PEC that pass through it (HUS, JEF, SEW): designs built
// here convert to the PEC image expected byte for byte (stitch data, colour list, sizes,
// thumbnail frame).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "design/converters.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/huc2pec.h"
#include "design/huc_converters.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/tests/converter_test_util.h"
#include "support/huc_builder.h"
#include "quib.h"
#include "support/test_home.h"

using namespace svx;
using namespace svxtest;

namespace {

using Bytes = std::vector<uint8_t>;

// One block of colour 1 starting at the origin, inside the extents given.
HucLayout oneBlock(int minX, int maxX, int minY, int maxY, const Bytes& data, int startX = 0, int startY = 0) {
  HucLayout s;
  s.label = "EDGE";
  s.minX = minX, s.maxX = maxX, s.minY = minY, s.maxY = maxY;
  s.blocks = {{1, startX, startY, data}};
  return s;
}

std::string writeFile(const std::string& name, const Bytes& b) {
  std::string p = testHome() + "/" + name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  return p;
}

int answerNo(const DesignMessage&) { return kAnswerNo; }

}  // namespace

// Hoop choice, the first block's move (with its split beyond 1792), the stitch forms and the
// long moves, each checked on the stitch data written.
TEST(Huc2Pec, EdgeCases) {
  struct Case {
    const char* what;
    HucLayout huc;
    uint32_t width, height;
    Bytes stitches;  // from block offset 528, the end mark included
  };
  const Case cases[] = {
      {"900 x 900 in the 1000 hoop, moved by 500, 500", oneBlock(-450, 450, -450, 450, Units({{10, 5}})), 1000, 1000,
       {0x91, 0xF4, 0x91, 0xF4, 0x0A, 0x05, 0xFF}},
      {"1300 x 1800 hoop, start added to 650, 900", oneBlock(-600, 600, -800, 800, {}, 10, 20), 1300, 1800,
       {0x92, 0x94, 0x93, 0x98, 0xFF}},
      {"1800 x 1300 hoop", oneBlock(-800, 800, -600, 600, {}), 1800, 1300, {0x93, 0x84, 0x92, 0x8A, 0xFF}},
      {"1600 x 2600 hoop", oneBlock(-750, 750, -1200, 1200, {}), 1600, 2600, {0x93, 0x20, 0x95, 0x14, 0xFF}},
      {"2600 x 1600 hoop", oneBlock(-1200, 1200, -750, 750, {}), 2600, 1600, {0x95, 0x14, 0x93, 0x20, 0xFF}},
      {"no hoop: own size, moved by -min", oneBlock(-1000, 2000, -50, 50, {}), 3000, 100,
       {0x93, 0xE8, 0x90, 0x32, 0xFF}},
      {"first move beyond 1792: 1792 first, the rest in a jump record", oneBlock(-2000, 2500, -10, 10, {}), 4500, 20,
       {0x97, 0x00, 0x90, 0x0A, 0xA0, 0xD0, 0xA0, 0x00, 0xFF}},
      {"short and long stitch forms, still units, other escapes",
       oneBlock(-100, 100, -100, 100, Cat({Units({{63, -64}, {64, -65}, {127, -128}}), {0x80, 0x00, 0x80, 0x03, 0x80, 0x05}})),
       1000, 1000,
       {0x91, 0xF4, 0x91, 0xF4, 0x3F, 0x40, 0x80, 0x40, 0x8F, 0xBF, 0x80, 0x7F, 0x8F, 0x80, 0x00, 0x00, 0x00, 0x00, 0xFF}},
      {"long moves within 2047: one jump record each and the zero record",
       oneBlock(-100, 100, -100, 100, Cat({Units({{1, 1}}), LongMoveBytes(300, -20), LongMoveBytes(2047, -2047)})), 1000, 1000,
       {0x91, 0xF4, 0x91, 0xF4, 0x01, 0x01, 0xA1, 0x2C, 0xAF, 0xEC, 0x00, 0x00, 0xA7, 0xFF, 0xA8, 0x01, 0x00, 0x00,
        0xFF}},
      {"long move beyond 2047 in two jump halves and the zero record",
       oneBlock(-100, 100, -100, 100, Cat({Units({{1, 1}}), LongMoveBytes(3001, -5)})), 1000, 1000,
       {0x91, 0xF4, 0x91, 0xF4, 0x01, 0x01, 0xA5, 0xDD, 0xAF, 0xFD, 0xA5, 0xDC, 0xAF, 0xFE, 0x00, 0x00, 0xFF}},
      {"long move beyond two halves: equal pieces that fit the field",
       oneBlock(-100, 100, -100, 100, Cat({Units({{1, 1}}), LongMoveBytes(10000, 0)})), 1000, 1000,
       {0x91, 0xF4, 0x91, 0xF4, 0x01, 0x01, 0xA7, 0xD0, 0xA0, 0x00, 0xA7, 0xD0, 0xA0, 0x00, 0xA7, 0xD0, 0xA0, 0x00,
        0xA7, 0xD0, 0xA0, 0x00, 0xA7, 0xD0, 0xA0, 0x00, 0x00, 0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PecResult pec = RunConverter(HUC2PEC, BuildHuc(c.huc));
    ASSERT_GE(pec.result, 0);
    EXPECT_EQ(pec.width(), c.width);
    EXPECT_EQ(pec.height(), c.height);
    EXPECT_EQ(pec.stitches(), c.stitches);
    EXPECT_EQ(pec.image.size(), pec.thumbStart() + kThumbBytes);
  }
}

// Several blocks: colour list through the HUC-to-PEC maps, change codes, a block opened by a
// long move, the part frame, the label and the record count.
TEST(Huc2Pec, BlocksColoursAndPartFrame) {
  HucLayout s;
  s.label = "MULTI";
  s.hoop = 'B';
  s.minX = s.minY = -100, s.maxX = s.maxY = 100;
  s.blocks = {{1, 0, 0, Units({{10, 0}, {0, 10}})},
              {13, 10, 10, Cat({LongMoveBytes(50, -30), Units({{5, 5}})})},
              {40, 65, -15, Units({{-1, -1}})}};
  PecResult pec = RunConverter(HUC2PEC, BuildHuc(s));
  EXPECT_EQ(pec.result, 7);
  // 1 -> 21; 13 through the HUS map (33) -> 1; 40 lies beyond that map and is taken directly.
  EXPECT_EQ(pec.colours(), (Bytes{21, 1, 23}));
  EXPECT_EQ(pec.label(), "MULTI           ");
  EXPECT_EQ(pec.stitches(), (Bytes{0x91, 0xF4, 0x91, 0xF4, 0x0A, 0x00, 0x00, 0x0A, 0xFE, 0xB0, 0x02, 0x90, 0x32, 0x9F,
                                   0xE2, 0x05, 0x05, 0xFE, 0xB0, 0x01, 0x90, 0x00, 0x90, 0x00, 0x7F, 0x7F, 0xFF}));
  EXPECT_EQ(Bytes(pec.image.begin() + 8 + 524, pec.image.begin() + 8 + 528), (Bytes{0xE0, 0x01, 0xB0, 0x01}));
  // The thumbnail is drawn on the frame of part B: its border rows and its part marks.
  ASSERT_EQ(pec.image.size(), pec.thumbStart() + kThumbBytes);
  const uint8_t* thumb = pec.image.data() + pec.thumbStart();
  const uint8_t* frame = PecFrame(kFrameB);
  for (size_t row : {0, 1, 2, 22, 23, 26, 33, 35, 37}) EXPECT_EQ(thumb[row * 6], frame[row * 6]) << row;
  EXPECT_EQ(thumb[2 * 6], 0x08);
  EXPECT_EQ(thumb[23 * 6], 0x2A);
  bool drawn = false;
  for (size_t row = 3; row < 35; ++row)
    for (size_t k = 1; k < 5; ++k) drawn = drawn || thumb[row * 6 + k] != 0;
  EXPECT_TRUE(drawn);

  for (auto [code, kind] : {std::pair{'A', kFrameA}, {'C', kFrameC}, {0x40, kFramePlain}, {0x48, kFramePlain}}) {
    s.hoop = uint8_t(code);
    PecResult p = RunConverter(HUC2PEC, BuildHuc(s));
    const uint8_t* t = p.image.data() + p.thumbStart();
    EXPECT_EQ(Bytes(t + 22 * 6, t + 34 * 6), Bytes(PecFrame(kind) + 22 * 6, PecFrame(kind) + 34 * 6)) << code;
  }
}

// Broken images are refused with nothing handed back; an output beyond the buffer gives the
// overflow message's information and a negative result instead of writing past it.
TEST(Huc2Pec, RefusalsAndOverflow) {
  HucLayout s = oneBlock(-100, 100, -100, 100, Units({{1, 1}, {2, 2}}));
  Bytes img = BuildHuc(s);
  for (size_t cut : {size_t(10), size_t(29), img.size() - 1}) {
    SCOPED_TRACE(cut);
    PecResult pec = RunConverter(HUC2PEC, Bytes(img.begin(), img.begin() + long(cut)));
    EXPECT_EQ(pec.result, kConvInvalidInput);
    EXPECT_TRUE(pec.image.empty());
    EXPECT_NE(std::string(LastConversionProblem()), "");
  }
  // No blocks at all: an empty design of one colour.
  PecResult empty = RunConverter(HUC2PEC, BuildHuc(HucLayout{}));
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.colours(), (Bytes{20}));
  EXPECT_EQ(empty.stitches(), (Bytes{0xFF}));

  // 700 stitches of the long form: 4 bytes out for every 2 in, more than the buffer holds.
  Bytes many;
  for (int k = 0; k < 700; ++k) Unit(many, (k % 2) ? 100 : -100, (k % 2) ? -100 : 100);
  Bytes big = BuildHuc(oneBlock(-200, 200, -200, 200, many));
  DesignMessageHandler old = SetDesignMessageHandler(answerNo);
  ClearLastDesignMessage();
  PecResult over = RunConverter(HUC2PEC, big, "/designs/big.huc");
  SetDesignMessageHandler(old);
  EXPECT_EQ(over.result, kConvOverflow);
  EXPECT_TRUE(over.image.empty());
  ASSERT_EQ(LastDesignMessage().number, 138);
  const size_t cap = big.size() + 2024;
  EXPECT_EQ(LastDesignMessage().args,
            (std::vector<std::string>{"HUC2PEC", std::to_string(cap), std::to_string(765 + 4 + 4 * 700), "/designs/big.huc"}));
}

namespace {

const Bytes kJanomeRecords = {0x80, 0x02, 0x05, 0x05, 0x0A, 0x05, 0x80, 0x01, 0x01, 0x01, 0x80, 0x10};

Bytes jefFile() {
  Bytes f(116, 0);
  svx::StoreLe32(f.data() + 0, 132);
  svx::StoreLe32(f.data() + 24, 2);
  svx::StoreLe32(f.data() + 28, 4);
  svx::AppendLe32(f, 3), svx::AppendLe32(f, 10);
  svx::AppendLe32(f, 0), svx::AppendLe32(f, 0);
  return Cat({f, kJanomeRecords});
}

Bytes sewFile() {
  Bytes f(7544, 0);
  f[0] = 2, f[2] = 3, f[4] = 10;
  f[50] = 2, f[52] = 1;
  return Cat({f, kJanomeRecords});
}

}  // namespace

// JEF and SEW reach PEC through HUC and then carry their own colours through the Janome map
// (Janome 3 -> 13, 10 -> 5), in the buffer and in the written file.
TEST(Huc2Pec, JefAndSewRoutes) {
  struct Case {
    const char* file;
    Bytes data;
    ConverterFn fn;
    Bytes first;  // the first record: the start and the opening long move from the hoop centre
  };
  const Case cases[] = {
      {"route.jef", jefFile(), JEF2PEC, {0x91, 0xF9, 0x91, 0xEF}},   // (505, 495)
      {"route.sew", sewFile(), SEW2PEC, {0x91, 0x4A, 0x91, 0x8B}},   // (-175, -100) + (500, 500) + (5, -5)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PecResult pec = RunConverter(c.fn, c.data, c.file);
    ASSERT_GE(pec.result, 0) << LastConversionProblem();
    EXPECT_EQ(pec.colours(), (Bytes{13, 5}));
    EXPECT_EQ(pec.width(), 1000u);
    Bytes expected = c.first;
    expected.insert(expected.end(), {0x0A, 0x7B, 0xFE, 0xB0, 0x02, 0x90, 0x00, 0x90, 0x00, 0x01, 0x7F, 0xFF});
    EXPECT_EQ(pec.stitches(), expected);

    // From a file, written beside it with the same colours.
    const std::string in = writeFile(c.file, c.data);
    const std::string out = testHome() + "/" + c.file + ".pec";
    ASSERT_EQ(c.fn(out.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0), pec.result);
    std::ifstream f(out, std::ios::binary);
    Bytes written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, pec.image);
  }
}

// Every route through HUC reaches a PES image.
TEST(Huc2Pec, RoutesToPes) {
  HucLayout s = oneBlock(-100, 100, -100, 100, Units({{10, 10}, {-20, 5}}));
  const std::vector<HusStitch> hus = {{0x80, 10, 5}, {0x84, 0, 0}, {0x80, -3, 7}, {0x90, 0, 0}};
  const std::pair<const char*, Bytes> files[] = {
      {"p.huc", BuildHuc(s)},
      {"p.hus", BuildHusFile(hus, {1, 0, 2, 0}, 2, false)},
      {"p.jef", jefFile()},
      {"p.sew", sewFile()},
  };
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    const std::string path = writeFile(name, data);
    HQUIB app = quibOpen("huc2pec");
    char out[1024] = {};
    EXPECT_EQ(ConvertDesignToPes(0, app, out, sizeof out, path.c_str(), 0), 0);
    quibClose(app);
  }
}
