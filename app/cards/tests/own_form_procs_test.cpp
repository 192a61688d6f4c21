// Pfaff7570_29F040, ProcessPfaff7570, Artista29F040 and ProcessArtista run through the dialog
// manager with the batch presenter, on design files and a read folder of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "cards/card_data.h"
#include "cards/card_needles.h"
#include "design/converters.h"
#include "procedure_fixture.h"

using namespace cardtest;

namespace {

// Each test starts with an empty read folder of its own. Procedures' TearDown checks the
// live-buffer count, so every image a compile hands over must be taken with TakeImage.
struct OwnForm : Procedures {
  void SetUp() override {
    Procedures::SetUp();
    FreshFolder(dir);
  }
  // Sets the design list, Make and both type strings, then runs the compile. In these tests Make 2
  // brings up the Pfaff dialog and Make 3 the Artista one, and a command ending in " Size" runs in
  // size mode.
  int32_t Compile(int32_t make, const std::vector<std::string>& files, const char* command = "=Compile29F040") {
    SetDesignList(data, files);
    quibSetNumeric(data, "Make", make);
    quibSetString(data, "Type", "29F040");
    quibSetString(data, "CardType", "29F040");
    return frmDoProcedure(0, command, temp, data);
  }
  // An empty folder means the fixture's read folder; every decode here passes the prefix "z".
  int32_t Decode(const char* procedure, const Bytes& image, const std::string& folder = "") {
    return DecodeInto(procedure, image, folder.empty() ? dir : folder, "z");
  }
  std::set<std::string> Files() const { return FileNames(dir); }
  std::string dir = Home("own-read");
};

// Writes a one-design PES file holding a square of the given side and returns its path.
std::string Square(const std::string& name, int side) { return WriteDesign(name, PesOf({svxtest::SquareDesign(side)})); }

}  // namespace

TEST_F(OwnForm, PfaffCompileTakesTheDialogAndDecodesIntoPcsOurReaderReads) {
  Script("[SvxRes|SetInfoPfaff]\nset CopyRight Ann\nset CardTitle Spring\nend 1\n");
  ASSERT_EQ(Compile(2, {Square("a.pes", 300), WriteDesign("b.pes", PesOf({Design(1)}))}), 1);
  EXPECT_EQ(countOccurrences("dialog SvxRes|SetInfoPfaff"), 1u) << record();
  const int32_t stitches = Number("nStitches");
  const Bytes image = TakeImage(data);
  ASSERT_EQ(image.size(), 524288u);
  EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 19), "Ann");
  EXPECT_EQ(std::string(image.begin() + 2944, image.begin() + 2950), "Spring");
  EXPECT_EQ(image[128 + 55], 2);

  // The decode must write one PCS file per design and report the same stitch total the compile
  // gave.
  ASSERT_EQ(Decode("=ProcessPfaff7570", image), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"z2001.pcs", "z2002.pcs"}));
  EXPECT_EQ(Number("nPats"), 2);
  EXPECT_EQ(Number("nStitches"), stitches);
  EXPECT_EQ(Number("ReadIndex"), 20);
  uint8_t* pec = nullptr;
  uint32_t size = 0;
  // Converting the first PCS back to PEC and reading its needle path checks the square's 300-unit
  // side after the whole round trip through card and reader.
  ASSERT_GE(PCS2PEC(nullptr, &pec, &size, (dir + "/z2001.pcs").c_str(), nullptr, 0), 0);
  svx::cards::NeedlePath back;
  EXPECT_TRUE(svx::cards::NeedlePathOfPec(svx::ByteView{pec, size}, &back));
  std::free(pec);
  EXPECT_EQ(back.maxx - back.minx, 300);  // 180 sixths
  EXPECT_EQ(back.maxy - back.miny, 300);
}

// A square of side 1300 is too large for the machine, while 200 fits.
TEST_F(OwnForm, PfaffDesignsTooLargeAreLeftOutOrStopTheCompile) {
  const std::vector<std::string> files = {Square("big.pes", 1300), Square("small.pes", 200)};
  // "answer 1" takes OK on the "writes the card without it" message. The big design is then named
  // in _Status, and the design count at 128 + 55 drops to 1.
  Script("answer 1\n[SvxRes|SetInfoPfaff]\nend 1\n");
  ASSERT_EQ(Compile(2, files), 1);
  EXPECT_EQ(countOccurrences("OK writes the card without it"), 1u) << record();
  EXPECT_EQ(quibGetNumeric(data, "F7570"), 0);
  char status[256] = "";
  quibGetString(data, "_Status", status, sizeof status);
  EXPECT_STREQ(status, "Left out: big");
  EXPECT_EQ(TakeImage(data)[128 + 55], 1);

  // Answering 2 instead stops the compile with -1 and leaves no image token.
  Script("answer 2\n[SvxRes|SetInfoPfaff]\nend 1\n");
  EXPECT_EQ(Compile(2, files), -1);
  EXPECT_EQ(quibGetNumeric(data, "_pCardData_"), 0);
}

// A size run must fill CardSize without asking for card information, for both Make 2 and Make 3.
TEST_F(OwnForm, SizeModeShowsNoDialog) {
  for (int32_t make : {2, 3}) {
    SCOPED_TRACE(make);
    Script("");
    ASSERT_EQ(Compile(make, {Square("a.pes", 300)}, "=Compile29F040 Size"), 1);
    EXPECT_EQ(countOccurrences("SetInfo"), 0u) << record();
    EXPECT_GT(Number("CardSize"), 0);
    TakeImage(data);
  }
}

TEST_F(OwnForm, PfaffDecodeColoursAndFilesThatCannotBeWritten) {
  Script("[SvxRes|SetInfoPfaff]\nend 1\n");
  ASSERT_EQ(Compile(2, {Square("a.pes", 300)}), 1);
  const Bytes image = TakeImage(data);
  Bytes own(64);
  for (size_t i = 0; i < own.size(); ++i) own[i] = uint8_t(100 + i);
  // With the 64-byte table, the built-in colours are replaced where the stream sets none. The
  // 20-byte table does not reach the entry checked, so the built-in colour shows there.
  for (const size_t given : {64u, 20u}) {
    SCOPED_TRACE(given);
    quibSetItem(data, "DefColors", own.data(), int32_t(given));
    // Each pass decodes into an emptied folder, so only this pass's files are read.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(Decode("=ProcessPfaff7570", image), 1);
    const Bytes pcs = ReadFile(dir + "/z2001.pcs");
    ASSERT_GT(pcs.size(), 70u);
    // Entry 5 is not set by the stream: the given table, or the built-in one (FF 00 FF).
    EXPECT_EQ(Slice(pcs, 4 + 4 * 6, 3), given == 64 ? Slice(own, 24, 3) : Bytes({0xFF, 0x00, 0xFF}));
  }
  // A read folder that does not exist gives result 2 and a pattern count of 0.
  EXPECT_EQ(Decode("=ProcessPfaff7570", image, dir + "/missing/folder"), 2);
  EXPECT_EQ(Number("nPats"), 0);
  // An image of all 0xFF bytes is not taken as a Pfaff card, and the decode returns -1.
  EXPECT_EQ(Decode("=ProcessPfaff7570", Bytes(4096, 0xFF)), -1);
}

TEST_F(OwnForm, ArtistaCompileDecodesIntoTheRawFormAndPec) {
  Script("[SvxRes|SetInfoArtista]\nset CopyRight Ann\nset Project 4711\nend 1\n");
  ASSERT_EQ(Compile(3, {Square("Rose.pes", 300), WriteDesign("Tulip.pes", PesOf({Design(2)}))}), 1);
  const int32_t stitches = Number("nStitches");
  Bytes image = TakeImage(data);
  EXPECT_EQ(std::string(image.begin() + 3, image.begin() + 26), std::string("BERNINA EMBROIDERY Ann") + '\0');
  EXPECT_EQ(std::string(image.begin() + 37, image.begin() + 42), std::string("4711") + '\0');
  EXPECT_EQ(std::string(image.begin() + 4096 + 30, image.begin() + 4096 + 35), "Rose ");

  ASSERT_EQ(Decode("=ProcessArtista", image), 1);
  // The Artista decode names its files after each design's name on the card plus a three-digit
  // number, with no "z" prefix. It writes a .bac and a .pec for each design.
  EXPECT_EQ(Files(), (std::set<std::string>{"Rose001.bac", "Rose001.pec", "Tulip002.bac", "Tulip002.pec"}));
  EXPECT_EQ(Number("nPats"), 2);
  EXPECT_EQ(Number("nStitches"), stitches);
  EXPECT_EQ(Number("ReadIndex"), 2);
  const Bytes bac = ReadFile(dir + "/Rose001.bac");
  // The raw form file is a whole number of 252-byte records.
  EXPECT_EQ(bac.size() % 252, 0u);
  // The PEC's colours come from the form's colour table: the square's two thread colours.
  const Bytes pec = ReadFile(dir + "/Rose001.pec");
  ASSERT_GT(pec.size(), 60u);
  EXPECT_EQ(Slice(pec, 56, 3), Bytes({1, 5, 20}));

  // A name off the card never leaves the read folder.
  std::memcpy(image.data() + 4096 + 30, "../../x", 7);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(Decode("=ProcessArtista", image), 1);
  // The six path characters of "../../x" came out as underscores, so the file stays inside the
  // read folder.
  EXPECT_EQ(Files().count("______x001.bac"), 1u);
  EXPECT_EQ(Decode("=ProcessArtista", image, dir + "/missing/folder"), 2);
  EXPECT_EQ(Number("nPats"), 0);
}

// Ending the dialog with 2 cancels; the compile returns 2 and hands over no image.
TEST_F(OwnForm, ArtistaCancelledDialogWritesNothing) {
  Script("[SvxRes|SetInfoArtista]\nend 2\n");
  EXPECT_EQ(Compile(3, {Square("a.pes", 300)}), 2);
  EXPECT_EQ(quibGetNumeric(data, "_pCardData_"), 0);
}
