// The Viking decode: compile, decode and compare; hostile images that must neither read outside
// nor write outside the read folder; and the procedures run through the dialog manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "cards/card_data.h"
#include "cards/card_families.h"
#include "design/design_messages.h"
#include "procedure_fixture.h"
#include "support/viking_images.h"

using namespace svx::cards;
using cardtest::countOccurrences;
using cardtest::record;
using vikingimages::Bytes;
using vikingimages::Huc;
using vikingimages::Image;

namespace {

// The decoder called directly. Inside the fixture tests, plain Decode is the fixture's member,
// which returns a procedure result, so this function is reached there as ::Decode.
std::vector<VikingDecoded> Decode(const Bytes& image) {
  std::vector<VikingDecoded> out;
  DecodeViking(svx::ByteView{image.data(), image.size()}, &out);
  return out;
}

Bytes BytesOf(const VikingDecoded& d) { return Bytes(d.bytes.data, d.bytes.data + d.bytes.size); }

// Sets up the shared family fixture for the Viking read procedure; it supplies the read folder
// dir, the data and temp records, and Files().
struct VikingProcedures : cardtest::FamilyProcedures {
  VikingProcedures() : FamilyProcedures(1, "=ProcessViking", "vread") {}
};

}  // namespace

// Designs come back byte for byte, bank by bank, including a first design of 64 colour blocks
// whose first byte reads as a hoop code.
TEST(VikingDecode, LayoutDecodesToItsDesigns) {
  // Each layout is a list of banks of designs. An empty Bytes is a slot without a design, which
  // still takes a place in the decoded list.
  const std::vector<std::vector<std::vector<Bytes>>> layouts = {
      {{Huc("ROSE", 64, 100), Huc("LEAF", 2, 7)}},
      {{Huc("A", 65, 70), Bytes(), Huc("B")}, {Bytes(), Huc("C", 3, 9)}, {Huc("D", 67, 80)}},
  };
  for (const auto& banks : layouts) {
    const Bytes image = Image(banks);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(RecogniseViking(svx::ByteView{image.data(), image.size()}), 0);
    const std::vector<VikingDecoded> got = Decode(image);
    // i counts every slot, empty ones included, so the decoded list must match the slots one for
    // one, in bank order.
    size_t i = 0;
    for (const auto& bank : banks)
      for (const Bytes& d : bank) {
        ASSERT_LT(i, got.size());
        if (!d.empty()) {
          EXPECT_EQ(BytesOf(got[i]), d) << i;
        }
        ++i;
      }
    EXPECT_EQ(i, got.size());
  }
  EXPECT_EQ(Decode(Image({{Huc("ROSE", 1, 5)}}))[0].name, "ROSE");
  EXPECT_EQ(Decode(Image({{Huc("ROSE", 1, 5)}}))[0].stitches, 5u);
}

// A card with a header of its own lists 3-byte design offsets after the flags.
TEST(VikingDecode, CardWithItsOwnHeader) {
  // Bytes 9 to 43 are the flags and are zeroed; bytes 9 and 10 are set for the two designs. The
  // 3-byte offsets from 44 are written high byte first, top byte 0.
  Bytes image(400, 0xFF);
  const uint8_t head[] = {0xC8, 0x80, 0, 0, 3, 0, 0, 0, '#'};
  std::copy(head, head + 9, image.begin());
  std::fill(image.begin() + 9, image.begin() + 44, 0);
  image[9] = image[10] = 1;
  const Bytes a = Huc("ONE", 2, 6), b = Huc("TWO", 1, 3);
  const size_t at[] = {200, 200 + a.size()};
  for (int i = 0; i < 2; ++i) image[44 + 3 * i] = 0, image[44 + 3 * i + 1] = uint8_t(at[i] >> 8), image[44 + 3 * i + 2] = uint8_t(at[i]);
  std::copy(a.begin(), a.end(), image.begin() + 200);
  std::copy(b.begin(), b.end(), image.begin() + long(at[1]));
  const auto got = Decode(image);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(BytesOf(got[0]), a);
  EXPECT_EQ(BytesOf(got[1]), b);
}

TEST(VikingDecode, HostileImagesReadNothingOutside) {
  const Bytes good = Image({{Huc("ROSE", 2, 10), Huc("LEAF")}});
  // Copies the good image, optionally grows it to size with 0x01 bytes, then writes the
  // single-byte patches.
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> patches, size_t size = 0) {
    Bytes b = good;
    if (size) b.resize(size, 0x01);
    for (auto [at, v] : patches) b[at] = v;
    return b;
  };
  const struct {
    const char* name;
    Bytes image;
    size_t designs;
  } cases[] = {
      {"empty", {}, 0},
      {"two bytes", {0xC8, 0x80}, 0},
      {"cut inside the first design", Bytes(good.begin(), good.begin() + 120), 0},
      {"cut inside the second design", Bytes(good.begin(), good.end() - 20), 1},
      {"flags all set, counts at their maximum", with({{3, 0xFF}, {4, 0}, {5, 0xFF}}, 0x3000), 0},
      {"first design's units at their maximum: its directory entry holds", with({{113 + 27, 0xFF}, {113 + 28, 0xFF}}), 2},
      {"own header with offsets past the end", with({{4, 1}, {6, '#'}, {42, 0xFF}, {43, 0xFF}, {44, 0xFF}}), 0},
      {"extra header at its maximum", with({{4, 0xFF}}), 0},
      {"a Brother image with 0x80 at byte 1", [] {
         // Starts with the same 0x80 at byte 1 as a Viking header, but carries the Brother marker
         // at 256; it must yield no designs and not be recognised.
         Bytes b(0x1000, 0x20);
         b[1] = 0x80;
         std::memcpy(b.data() + 256, "brother_sewing", 14);
         return b;
       }(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that the sanitizer sees any read past the image.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.image.size() + 1]);
    std::copy(c.image.begin(), c.image.end(), exact.get());
    std::vector<VikingDecoded> got;
    DecodeViking(svx::ByteView{exact.get(), c.image.size()}, &got);
    EXPECT_EQ(got.size(), c.designs);
    // Recognition must agree with the decode: an image is recognised exactly when it yields a
    // design.
    EXPECT_EQ(RecogniseViking(svx::ByteView{exact.get(), c.image.size()}) == 0, c.designs > 0);
  }
}

TEST_F(VikingProcedures, NamesFromTheCardStayInTheFolder) {
  // The names show how the card's names become file names: "../x" becomes ___x; "rose" collides
  // with ROSE and gets _2; '/' and the control byte become '_'; and an all-blank name falls back
  // to a numbered design file.
  const Bytes image = Image({{Huc("../x"), Huc("ROSE"), Huc("rose"), Huc("a/b\x01"), Huc("    ")}});
  ASSERT_EQ(Decode(image), 1) << record();
  EXPECT_EQ(Files(), (std::set<std::string>{"___x.huc", "ROSE.huc", "rose_2.huc", "a_b_.huc", "design001.huc"}));
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 5);
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), 20);
  EXPECT_EQ(quibGetNumeric(data, "ReadIndex"), 2);
  // A file that cannot be made fails the decode and counts nothing.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(Decode(image), 2);
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 0);
  EXPECT_EQ(countOccurrences("cannot be written"), 1u) << record();
}

TEST_F(VikingProcedures, CompileDecodesBackByteForByte) {
  std::vector<std::string> paths;
  std::vector<Bytes> designs;
  for (int i = 0; i < 3; ++i) {
    // Stitch counts 10, 20 and 30 give the 60 checked both after compiling and after reading back.
    designs.push_back(Huc("D" + std::to_string(i), uint32_t(i + 1), uint32_t(10 * (i + 1))));
    Bytes file = designs.back();
    if (i == 1) file.resize(file.size() + 33, 0xEE);  // bytes after the design are not copied
    paths.push_back(cardtest::WriteDesign("v" + std::to_string(i) + ".huc", file));
  }
  cardtest::SetDesignList(data, paths);
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), 1) << record();
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), 60);
  const Bytes image = cardtest::TakeImage(data);
  ASSERT_EQ(image.size(), 524288u);
  // None of the listed files holds several designs, so Multi stays 0.
  EXPECT_EQ(quibGetNumeric(temp, "Multi"), 0);
  ASSERT_EQ(Decode(image), 1) << record();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cardtest::ReadFile(dir + "/D" + std::to_string(i) + ".huc"), designs[size_t(i)]);
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), 60);
}

TEST_F(VikingProcedures, RefusalsShowTheirMessageAndHandNothingOver) {
  Bytes shortHuc = Huc("S", 1, 50);
  shortHuc.resize(60);
  const std::string good = cardtest::WriteDesign("g.huc", Huc("G"));
  std::vector<std::string> many(103, good);
  const struct {
    const char* name;
    std::vector<std::string> files;
    const char* shown;
  } cases[] = {
      {"shorter than its header", {good, cardtest::WriteDesign("s.huc", shortHuc)}, "s.huc is not a design"},
      {"not a design", {cardtest::WriteDesign("junk.exp", Bytes(3, 0))}, "junk.exp is not a design"},
      {"unknown kind", {cardtest::WriteDesign("x.abc", Huc("X"))}, "x.abc is not a design"},
      {"too large", {cardtest::WriteDesign("big.huc", Huc("B", 2, 40000))}, "big.huc does not fit"},
      {"103 designs", many, "Too many designs"},
      {"no designs", {}, "no designs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSizeRefused(c.files, c.shown);
  }
}

// A design that fits the hoop only when turned: turned when the person says yes, written as it
// is when the answer is no, and nothing handed over on cancel.
namespace {
// The answer the hoop message handler gives; each case sets it before running the compile.
int g_hoopAnswer = 0;
int hoopAnswer(const svx::DesignMessage&) { return g_hoopAnswer; }
}  // namespace

TEST_F(VikingProcedures, HoopCheckTurnsTheDesignWhenAsked) {
  Bytes tall = Huc("TALL", 1, 6);
  // Both values are written high byte first, and the width and height checked later are found as
  // differences of such big-endian fields.
  tall[19] = 0x03, tall[20] = 0x20;  // largest x 800
  tall[21] = 0x03, tall[22] = 0xE8;  // largest y 1000
  cardtest::SetDesignList(data, {cardtest::WriteDesign("tall.huc", tall)});
  // The previous handler is kept so it can be put back after the cases.
  const svx::DesignMessageHandler old = svx::SetDesignMessageHandler(hoopAnswer);
  const struct {
    const char* hoop;
    int answer;
    int32_t result;
    int32_t width, height;
  } cases[] = {
      {"125*90", svx::kAnswerYes, 1, 1000, 800},
      {"125*90", svx::kAnswerNo, 1, 800, 1000},
      {"80*80", svx::kAnswerCancel, -1, 0, 0},  // a hoop that takes it neither way
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    quibSetString(data, "Size", c.hoop);
    g_hoopAnswer = c.answer;
    // Clears the batch record so that countOccurrences sees only this run's messages.
    frmBatchClearRecord();
    ASSERT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), c.result) << record();
    // Every case asks a question: 148 when only turning fits, 122 for the 80*80 hoop that fits
    // neither way.
    EXPECT_EQ(svx::LastDesignMessage().number, c.answer == svx::kAnswerCancel ? 122 : 148);
    if (c.result != 1) {
      EXPECT_EQ(countOccurrences("message "), 0u) << record();  // nothing shown after the person's answer
      // A refused compile leaves no card data in the record.
      EXPECT_EQ(quibGetType(data, "_pCardData_"), 0u);
      continue;
    }
    const Bytes image = cardtest::TakeImage(data);
    const auto got = ::Decode(image);
    ASSERT_EQ(got.size(), 1u);
    // With a yes answer the 800 by 1000 design comes back as 1000 by 800; with a no answer it
    // comes back as it was.
    EXPECT_EQ(got[0].bytes.s16be(19) - got[0].bytes.s16be(23), c.width);
    EXPECT_EQ(got[0].bytes.s16be(21) - got[0].bytes.s16be(25), c.height);
  }
  svx::SetDesignMessageHandler(old);
}

// A multi-design PES file whose designs show hoop classes 1, 1 and 3 in their pictures: three
// banks, the parts converted with their hoop codes, placeholders named by their slots.
TEST_F(VikingProcedures, MultiDesignFileByHoopClass) {
  static const char* const kPatterns[] = {"::::*******:", "::::*******:", ":*******::::"};
  std::vector<Bytes> thumbs(3, Bytes(228, 0));
  std::vector<svxtest::PecDesign> parts;
  for (size_t i = 0; i < 3; ++i) {
    // Each pattern is written into every third byte from offset 66 of that part's first thumbnail.
    for (size_t k = 0; k < 12; ++k) thumbs[i][66 + 3 * k] = uint8_t(kPatterns[i][k]);
    parts.push_back(cardtest::Design(int(i) + 1));
    parts.back().firstThumb = thumbs[i].data();
  }
  const std::string multi = cardtest::WriteDesign("multi.pes", cardtest::PesOf(parts, "0060"));
  const std::string single = cardtest::WriteDesign("one.huc", Huc("ONE"));
  cardtest::SetDesignList(data, {single, multi});
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), 1) << record();
  EXPECT_EQ(quibGetNumeric(temp, "Multi"), 1);
  // Collects field 0 of every row of the named table in temp; each field is read into a 2048-byte
  // buffer.
  const auto rows = [&](const char* table) {
    std::vector<std::string> out;
    char row[2048];
    for (int32_t r = 0; r < quibTableRowCount(temp, table); ++r) {
      quibTableGetField(temp, table, r, 0, row, sizeof row);
      out.push_back(row);
    }
    return out;
  };
  const std::string null = svxtest::testHome() + "/Null.huc";
  // The two parts of hoop class 1 go to the first table with the single design; the class-3 part
  // fills the second row of the third table, and the remaining rows are the Null placeholder.
  EXPECT_EQ(rows("PicTable1"), (std::vector<std::string>{multi + ",0", multi + ",1", single}));
  EXPECT_EQ(rows("PicTable2"), (std::vector<std::string>{null, null}));
  EXPECT_EQ(rows("PicTable3"), (std::vector<std::string>{null, multi + ",2"}));
  const Bytes image = cardtest::TakeImage(data);
  const auto got = ::Decode(image);
  ASSERT_EQ(got.size(), 7u);
  // An empty name is not checked. The first two are the class-1 parts, which get hoop code 0x41,
  // and the last is the class-3 part, with 0x43. The single design and the placeholders 201, 202
  // and 301 carry 0x40.
  const char* names[] = {"", "", "ONE", "201", "202", "301", ""};
  const uint8_t hoops[] = {0x41, 0x41, 0x40, 0x40, 0x40, 0x40, 0x43};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    if (*names[i]) {
      EXPECT_EQ(got[i].name.substr(0, 3), names[i]);
    }
    EXPECT_EQ(got[i].bytes.u8(2), hoops[i]);
  }
}
