// The Janome 9000 and Janome 8000 procedures run through the dialog manager with the batch
// presenter: design files in, card images out and read back into a real folder; the data files
// of the home; the refusals as a person sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cards/card_data.h"
#include "support/janome_images.h"
#include "procedure_fixture.h"

using namespace cardtest;

namespace {

struct JanomeProcedures : Procedures {
  void SetUp() override {
    Procedures::SetUp();
    FreshFolder(dir);
    quibSetString(data, "Type", "29F040");
  }
  void TearDown() override {
    for (const char* name : {"janome.bin", "8000ctrl.bin", "8000bmp.bin"}) std::remove(Home(name).c_str());
    Procedures::TearDown();
  }
  int32_t Compile(int32_t make, const std::vector<std::string>& paths) {
    SetDesignList(data, paths);
    quibSetNumeric(data, "Make", make);
    return frmDoProcedure(0, "=Compile29F040", temp, data);
  }
  int32_t Decode(const Bytes& image) { return DecodeInto("=ProcessCard", image, dir, "j"); }
  std::set<std::string> Files() const { return FileNames(dir); }
  std::string dir = Home("janome-read");
};

std::vector<std::string> TwoDesigns() {
  return {WriteDesign("j1.pes", PesOf({Design(3)})), WriteDesign("j2.pes", PesOf({Design(1, 5)}))};
}

}  // namespace

TEST_F(JanomeProcedures, Janome9000WrittenAndReadBack) {
  ASSERT_EQ(Compile(4, TwoDesigns()), 1) << record();
  EXPECT_EQ(quibGetNumeric(data, "CardSize"), 524288);
  EXPECT_EQ(quibTableRowCount(temp, "PicTable"), 2);
  const int32_t stitches = quibGetNumeric(data, "nStitches");
  EXPECT_GT(stitches, 0);
  const Bytes image = TakeImage(data);
  ASSERT_EQ(image.size(), 524288u);
  ASSERT_EQ(Decode(image), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"jclr", "j001.jef", "j001.sew", "j002.jef", "j002.sew"}));
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 2);
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), stitches);
  EXPECT_EQ(quibGetNumeric(data, "ReadIndex"), 15);
  // The SEW file read back holds the stream of the card.
  janometest::SewDesign back;
  ASSERT_TRUE(janometest::ReadBack(ReadFile(dir + "/j001.sew"), false, &back));
  EXPECT_EQ(back.codes.size(), 3u);
}

TEST_F(JanomeProcedures, Janome8000WrittenAndReadBack) {
  ASSERT_EQ(Compile(5, TwoDesigns()), 1) << record();
  EXPECT_EQ(quibGetNumeric(data, "CardSize"), 131072);
  const Bytes image = TakeImage(data);
  ASSERT_EQ(image.size(), 131072u);
  ASSERT_EQ(Decode(image), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"j001.jef", "j001.sew", "j002.jef", "j002.sew"}));
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 2);
  EXPECT_EQ(quibGetNumeric(data, "ReadIndex"), 14);
}

TEST_F(JanomeProcedures, OwnDataFileInTheHomeWins) {
  Bytes own = janometest::DataFile("janome.bin");
  const size_t frame = 25226;
  std::fill(own.begin() + long(frame) + 2, own.begin() + long(frame) + 2 + 160, 0xAA);
  WriteFile(Home("janome.bin"), own);
  ASSERT_EQ(Compile(4, {WriteDesign("j1.pes", PesOf({Design(2)}))}), 1) << record();
  const Bytes image = TakeImage(data);
  // The drawing only adds pixels to the person's own frame.
  for (size_t k = 0; k < 160; ++k) ASSERT_EQ(image[frame + 2 + k] & 0xAA, 0xAA) << k;
  EXPECT_EQ(image[frame + 194 + 2], janometest::DataFile("janome.bin")[frame + 194 + 2]);
}

TEST_F(JanomeProcedures, Refusals) {
  const std::string small = WriteDesign("s.pes", PesOf({Design(1)}));
  const std::string many = WriteDesign("many.pes", PesOf({Design(13)}));
  const std::string large = WriteDesign("large.pes", PesOf({svxtest::SquareDesign(900)}));
  const struct {
    const char* name;
    int32_t make;
    std::vector<std::string> paths;
    const char* type;
    const char* homeFile;
    size_t homeFileSize;
    const char* shown;
  } cases[] = {
      {"card of another chip", 4, {small}, "28F010", nullptr, 0, "This card does not suit"},
      {"49 designs", 4, std::vector<std::string>(49, small), "29F040", nullptr, 0, "Too many designs"},
      {"13 colours", 4, {small, many}, "29F040", nullptr, 0, "many.pes has more than 12 colours"},
      {"short janome.bin", 4, {small}, "29F040", "janome.bin", 75317, "A data file of the program is missing"},
      {"31 designs", 5, std::vector<std::string>(31, small), "29F040", nullptr, 0, "Too many designs"},
      {"nine colours", 5, {WriteDesign("nine.pes", PesOf({Design(9)}))}, "29F040", nullptr, 0, "more than 8 colours"},
      {"larger than 85 x 70 mm", 5, {large}, "29F040", nullptr, 0, "large.pes is larger than 85 x 70 mm"},
      {"short 8000ctrl.bin", 5, {small}, "29F040", "8000ctrl.bin", 4639, "A data file of the program is missing"},
      {"empty 8000bmp.bin", 5, {small}, "29F040", "8000bmp.bin", 0, "A data file of the program is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script("");
    if (c.homeFile) WriteFile(Home(c.homeFile), Bytes(c.homeFileSize, 0));
    quibSetString(data, "Type", c.type);
    quibSetNumeric(data, "CardSize", 7);
    EXPECT_EQ(Compile(c.make, c.paths), -1);
    EXPECT_EQ(quibGetType(data, "CardSize"), 0u);  // nothing handed over
    EXPECT_EQ(countOccurrences(c.shown), 1u) << record();
    if (c.homeFile) std::remove(Home(c.homeFile).c_str());
  }
}

// A SEW file is already in the card's form: its stream goes onto the card unchanged.
TEST_F(JanomeProcedures, SewFileGoesOnTheCardAsItIs) {
  const janometest::SewDesign d = janometest::Sew(2, 6, 40, 21);
  const svx::cards::JanomeWalk w = svx::cards::WalkJanomeStream(janometest::View(d.stream));
  const std::string path = WriteDesign("own.sew", svx::cards::SewFile(d.codes, w.blockCounts, janometest::View(d.stream)));
  ASSERT_EQ(Compile(4, {path}), 1) << record();
  const Bytes image = TakeImage(data);
  uint32_t at = 0;
  ASSERT_TRUE(svx::cards::GetAddressPair(janometest::View(image), 3964, &at));
  EXPECT_EQ(janometest::Slice(image, at, d.stream.size()), d.stream);
  EXPECT_EQ(janometest::U16(image, 12288 + 12 + 2), 122u * 21 + 518);  // after two picture entries
}

// The hoop check is asked once, by the writer frame: a design refused there gets no message of
// the card's own, and one the person wants turned goes onto the card turned.
TEST_F(JanomeProcedures, HoopCheckOfTheWriterFrame) {
  const std::string wide = WriteDesign("wide.pes", PesOf({svxtest::SquareDesign(1000)}));
  quibSetString(data, "Size", "40*40");
  EXPECT_EQ(Compile(4, {wide}), -1);
  EXPECT_EQ(countOccurrences("not a design file"), 0u) << record();
  quibSetString(data, "Size", "125*90");
  quibSetNumeric(data, "RotateAnswer", 1);
  svxtest::PecDesign upright = svxtest::SquareDesign(800);  // 80 x 110 mm: fits only turned
  upright.height = 1120;
  upright.moves = {{10, 20}, {800, 0}, {0, 1100}, {-800, 0, true}, {0, -1100}};
  ASSERT_EQ(Compile(4, {WriteDesign("tall.pes", PesOf({upright}))}), 1) << record();
  const Bytes image = TakeImage(data);
  const uint32_t across = janometest::U16(image, 1178) + janometest::U16(image, 1180);
  const uint32_t down = janometest::U16(image, 1182) + janometest::U16(image, 1184);
  EXPECT_GT(across, down);  // 110 mm across now
}
