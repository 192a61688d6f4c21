// The compile dispatch, the compiler procedures and the decoder procedure, run through the
// dialog manager with the batch presenter, as card writing and reading run them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "procedure_fixture.h"
#include "cards/brother_image.h"
#include "cards/card_data.h"
#include "cards/compile28f010.h"
#include "cards/guarded_create.h"
#include "cards/live_buffers.h"
#include "frm.h"
#include "plat/plat.h"
#include "support/test_home.h"

using namespace svx::cards;
using namespace cardtest;

namespace {

// Reads column 0 of each PicTable row; a compile records every design it used there as
// "path,index".
std::vector<std::string> PicTable(HQUIB temp) {
  std::vector<std::string> rows;
  for (int32_t r = 0; r < quibTableRowCount(temp, "PicTable"); ++r) {
    char buf[1100] = "";
    quibTableGetField(temp, "PicTable", r, 0, buf, sizeof buf);
    rows.push_back(buf);
  }
  return rows;
}

}  // namespace

// With Make unset, Make 0 and Make 10, the size run gives the same 524288-byte image.
TEST_F(Procedures, DispatchPicksTheCompilerByMake) {
  SetDesignList(data, {WriteDesign("a.pes", PesOf({Design(2)}))});
  quibSetString(data, "Type", "29F040");
  // The -1 pass leaves Make unset.
  for (int32_t make : {-1, 0, 10}) {
    if (make >= 0) quibSetNumeric(data, "Make", make);
    EXPECT_EQ(frmDoProcedure(0, "=Compile29F040 Size", temp, data), 1) << make;
    EXPECT_EQ(TakeImage(data).size(), 524288u);
  }
  // CardSize is set first to show that a refused compile removes it, which quibGetType reports as
  // 0.
  quibSetNumeric(data, "CardSize", 99);
  quibSetNumeric(data, "Make", 8);  // the Pfaff 2140 compiler is not in this program
  EXPECT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), -1);
  EXPECT_EQ(quibGetType(data, "CardSize"), 0u);
  EXPECT_EQ(countOccurrences("Pfaff 2140"), 1u);
}

TEST_F(Procedures, WriteModeAsksForTheCardInformation) {
  Script("[SvxRes|SetInfo]\nset CopyRight \"COPYRIGHT by Ann\"\nset Project Garden\nend 1\n");
  SetDesignList(data, {WriteDesign("a.pes", PesOf({Design(3)}))});
  quibSetString(data, "Type", "29F040");
  quibSetString(data, "CardType", "Am29F040");
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), 1);
  Bytes image = TakeImage(data);
  ASSERT_EQ(image.size(), 524288u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 16), "Copyright by Ann");
  EXPECT_EQ(image[16], ' ');
  EXPECT_EQ(std::string(image.begin() + 208, image.begin() + 214), "Garden");
  EXPECT_EQ(std::string(image.begin() + 224, image.begin() + 237), "Version 1.0.0");
  EXPECT_EQ(std::string(image.begin() + 256, image.begin() + 270), "brother_sewing");
  EXPECT_EQ(plat::profileGet("Options", "Copyright", "", plat::kSettingsFile), "Copyright by Ann");
  EXPECT_GT(quibGetNumeric(data, "CardSize"), 87040);
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), 9);
  // One design file at index 0 is recorded, and that row is selected.
  EXPECT_EQ(PicTable(temp), std::vector<std::string>{Home("a.pes") + ",0"});
  EXPECT_EQ(quibTableGetSelection(temp, "PicTable"), 0);

  // The next compile starts from what was given: the stored copyright comes back unchanged,
  // the project is the run-time default.
  Script("[SvxRes|SetInfo]\nend 1\n");
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), 1);
  image = TakeImage(data);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 17), "Copyright by Ann ");
  EXPECT_EQ(std::string(image.begin() + 208, image.begin() + 214), "Garden");

  // Ending the dialog with 2 returns 2 and hands over no image.
  Script("[SvxRes|SetInfo]\nend 2\n");
  EXPECT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), 2);
  EXPECT_EQ(quibGetType(data, "_pCardData_"), 0u);
}

TEST_F(Procedures, BitmapAreaComesFromBitmapsBinAndTheHomeWins) {
  SetDesignList(data, {WriteDesign("a.pes", PesOf({Design(1)}))});
  quibSetString(data, "Type", "29F040");
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040 Size", temp, data), 1);
  Bytes image = TakeImage(data);
  // The shipped bitmaps.bin is copied to 24576 and followed by an erased byte. A bitmaps.bin in
  // the home takes its place when present.
  const Bytes shipped = ReadFile(plat::findDataFile("bitmaps.bin"));
  ASSERT_EQ(shipped.size(), 6720u);  // ten menu images of 672 bytes
  EXPECT_EQ(Slice(image, 24576, 6720), shipped);
  EXPECT_EQ(image[24576 + 6720], 0xFF);
  const Bytes own(6720, 0x5A);
  WriteFile(plat::homePath("bitmaps.bin"), own);
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040 Size", temp, data), 1);
  EXPECT_EQ(Slice(TakeImage(data), 24576, 6720), own);
  // The home copy is removed so the shipped file is used again.
  std::remove(plat::homePath("bitmaps.bin").c_str());
}

TEST_F(Procedures, SizeModeShowsNoDialogAndPutsTheIdentityFirst) {
  SetDesignList(data, {WriteDesign("a.pes", PesOf({Design(1)}))});
  // A 28F020 card is 262144 bytes. In size mode "brother_sewing" stands at 0, and 256, where write
  // mode puts it, stays erased.
  quibSetString(data, "Type", "28F020");
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040 Size", temp, data), 1);
  EXPECT_EQ(countOccurrences("SetInfo"), 0u);
  Bytes image = TakeImage(data);
  ASSERT_EQ(image.size(), 262144u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 14), "brother_sewing");
  EXPECT_EQ(image[256], 0xFF);
}

TEST_F(Procedures, MultiDesignFilesAndTemporaries) {
  // One PES file with three designs, a PEC file, and a name with two dots.
  const std::string multi = WriteDesign("m.pes", PesOf({Design(1), Design(2), Design(1)}, "0060"));
  svxtest::PecDesign pecDesign = Design(2);
  const std::string pec = WriteDesign("p.pec", svxtest::BuildPecFile({pecDesign}));
  const std::string dotted = WriteDesign("a.b.pes", PesOf({Design(1)}));
  SetDesignList(data, {multi, pec, dotted});
  quibSetString(data, "Type", "29F040");
  ASSERT_EQ(frmDoProcedure(0, "=Brother29F040 Size", temp, data), 1);
  TakeImage(data);
  std::vector<std::string> rows = PicTable(temp);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], multi + ",0");
  EXPECT_EQ(rows[1], multi + ",1");
  EXPECT_EQ(rows[2], multi + ",2");
  EXPECT_NE(rows[3].find(".p_s,0"), std::string::npos);  // the PEC file went through a PES copy
  EXPECT_NE(rows[4].find(".p_s,0"), std::string::npos);  // so did a.b.pes
  // A row less its ",0" is the temporary PES copy's path. Each copy is gone after the compile,
  // while the source a.b.pes stays.
  for (int i : {3, 4}) EXPECT_FALSE(std::filesystem::exists(rows[size_t(i)].substr(0, rows[size_t(i)].size() - 2)));
  EXPECT_TRUE(std::filesystem::exists(dotted));
}

TEST_F(Procedures, FailuresShowTheirMessageAndHandNothingOver) {
  const std::string good = WriteDesign("g.pes", PesOf({Design(1)}));
  Bytes badColours = PesOf({Design(1)});
  // The byte 48 past the offset stored at 8 is set to 255, the colour count the message names.
  badColours[U24(badColours, 8) + 48] = 255;
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* shown;  // part of the message
  } cases[] = {
      {"missing", {good, Home("missing.pes")}, "cannot be opened:\\n/"},
      {"not a design", {WriteDesign("junk.pes", Bytes(64, 0))}, "junk.pes"},
      {"colour count 255", {WriteDesign("c.pes", badColours)}, "style=16 \"The colour count"},
      {"no designs", {}, "no designs"},
  };
  // Each case must stop a size run with exactly one message containing its text, and leave no
  // image tag.
  quibSetString(data, "Type", "29F040");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSizeRefused(c.files, c.shown);
  }
}

TEST_F(Procedures, DebugWritesTheWholeImageToCardOut) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // With Debug set, card.out is written to the working folder, so the test moves to the test home
  // and moves back at the end.
  ASSERT_EQ(chdir(svxtest::testHome().c_str()), 0);
  SetDesignList(data, {WriteDesign("a.pes", PesOf({Design(1)}))});
  quibSetString(data, "Type", "29F040");
  quibSetNumeric(data, "Debug", 1);
  EXPECT_EQ(frmDoProcedure(0, "=Compile29F040 Size", temp, data), 1);
  Bytes image = TakeImage(data);
  EXPECT_EQ(ReadFile(Home("card.out")), image);
  quibSetString(data, "Type", "28F010");
  EXPECT_EQ(frmDoProcedure(0, "=Compile28F010", temp, data), 1);
  // For 28F010 the whole image written is 655360 bytes.
  EXPECT_EQ(ReadFile(Home("card.out")).size(), 655360u);
  TakeImage(data);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Procedures, SmallCardsSitAboveTheMask) {
  Bytes mask(524288);
  // The mask's bytes are i / 7 cut to 8 bits, so any shift of the copied mask shows.
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t(i / 7);
  WriteFile(plat::homePath("mask.crd"), mask);
  SetDesignList(data, {WriteDesign("a.pes", PesOf({Design(3), Design(1)}, "0030"))});
  // These larger cards keep the mask's 524288 bytes first and put the card headed "brother_embP7H"
  // after it. The three-byte value at 0x95 into that card is 0x480000 plus CardSize beyond the
  // mask.
  for (auto [type, size] : {std::pair<const char*, size_t>{"28F010", 655360}, {"28F004", 1048576}}) {
    quibSetString(data, "Type", type);
    ASSERT_EQ(frmDoProcedure(0, "=Compile28F010 Size", temp, data), 1);
    EXPECT_EQ(PicTable(temp).size(), 2u);
    const int32_t cardSize = quibGetNumeric(data, "CardSize");
    Bytes image = TakeImage(data);
    ASSERT_EQ(image.size(), size);
    EXPECT_EQ(Slice(image, 0, 524288), mask);
    EXPECT_EQ(std::string(image.begin() + 524288, image.begin() + 524288 + 14), "brother_embP7H");
    EXPECT_EQ(U24(image, 524288 + 0x095), uint32_t(0x480000 + cardSize - 524288));
  }
  // The mask is removed so later compiles see none.
  std::remove(plat::homePath("mask.crd").c_str());
}

TEST_F(Procedures, GuardedCreationFollowsTheAnswers) {
  const std::string path = Home("g001.pec");
  WriteFile(path, Bytes{1});
  struct Case {
    // answer is passed in and comes back changed by the Confirm dialog. dialog -1 means no script
    // is given, as with start 1174, where no dialog is expected.
    int32_t start, dialog, expectAnswer;
    bool opened, replaced;
  } cases[] = {
      {6, 2, 2, false, false},
      {6, 6, 6, true, true},
      {6, 1174, 1174, true, true},
      {1174, -1, 1174, true, true},  // no question once "replace all" was given
      {6, 7, 7, true, false},
  };
  for (const Case& c : cases) {
    WriteFile(path, Bytes{1});
    // With no script, no answer is prepared for a dialog.
    std::string script = c.dialog >= 0 ? "[SvxRes|Confirm]\nend " + std::to_string(c.dialog) + "\n" : "";
    Script(script.c_str());
    int32_t answer = c.start;
    std::FILE* f = GuardedCreateFile(path.c_str(), "wb", &answer);
    EXPECT_EQ(answer, c.expectAnswer);
    EXPECT_EQ(f != nullptr, c.opened);
    if (f) std::fclose(f);
    // Replacing opens the one-byte file anew, leaving 0 bytes; otherwise it keeps its byte.
    EXPECT_EQ(ReadFile(path).size(), c.replaced ? 0u : 1u) << c.dialog;
    EXPECT_EQ(countOccurrences("dialog SvxRes|Confirm"), c.dialog >= 0 ? 1u : 0u);
  }
  // Answer 7 created a new file beside the old one instead: its name has the length of "g001" plus
  // eight characters and ".pec".
  size_t beside = 0;
  for (auto& e : std::filesystem::directory_iterator(svxtest::testHome()))
    beside += e.path().filename().string().size() == std::string("g001xxxxxxxx.pec").size();
  EXPECT_EQ(beside, 1u);
}

TEST_F(Procedures, ProcessBrotherWritesOnePecFilePerDesign) {
  SetDesignList(data, {WriteDesign("a.pes", PesOf({Design(2), Design(1), Design(3)}, "0040"))});
  quibSetString(data, "Type", "29F040");
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040 Size", temp, data), 1);
  const int32_t cardSize = quibGetNumeric(data, "CardSize");
  const int32_t stitches = quibGetNumeric(data, "nStitches");
  Bytes image = TakeImage(data);

  const std::string dir = Home("read");
  ::mkdir(dir.c_str(), 0700);
  // The record is zero-filled and carries the image and CardSize as its length. Release frees it
  // through its token at the end.
  CardDataRecord* rec = static_cast<CardDataRecord*>(std::calloc(1, sizeof(CardDataRecord)));
  rec->image = image.data();
  rec->imageLength = uint32_t(cardSize);
  const int32_t token = LiveBufferRegister(rec, sizeof *rec);
  quibSetNumeric(data, "_carddata_", token);
  quibSetString(data, "ReadDirectory", dir.c_str());
  quibSetString(data, "Prefix", "card-");
  // Serial 7 shows in each PEC's label at offset 8 as "LA:Svx00007".
  quibSetNumeric(data, "Serial", 7);
  EXPECT_EQ(frmDoProcedure(0, "=ProcessBrother", temp, data), 1);
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 3);
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), stitches);
  EXPECT_EQ(quibGetNumeric(data, "ReadIndex"), 2);
  for (int d = 1; d <= 3; ++d) {
    Bytes pec = ReadFile(dir + "/card-00" + std::to_string(d) + ".pec");
    ASSERT_GT(pec.size(), 8u + 512u);
    EXPECT_EQ(std::string(pec.begin() + 8, pec.begin() + 19), "LA:Svx00007");
  }

  // A gap in the colour list stops the decode unless "debug" is set.
  const uint32_t list = U24(image, (U24(image, 357) & 0x3FFFFF) + 6) & 0x3FFFFF;
  // The colour list is found through two 24-bit pointers masked to 22 bits; zeroing its second
  // byte makes the gap.
  image[list + 1] = 0;
  // nPats is preset to show that the refused decode leaves it untouched.
  quibSetNumeric(data, "nPats", 99);
  EXPECT_EQ(frmDoProcedure(0, "=ProcessBrother", temp, data), 2);
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 99);
  quibSetNumeric(data, "debug", 1);
  // The debug decode writes over the existing PEC files. Answering 1174 once, as "replace all",
  // asks only one question.
  Script("[SvxRes|Confirm]\nend 1174\n");
  EXPECT_EQ(frmDoProcedure(0, "=ProcessBrother", temp, data), 1);
  EXPECT_EQ(countOccurrences("dialog SvxRes|Confirm"), 1u);

  // A blank pattern pointer gives its text, result 2 and no count.
  const uint32_t table = U24(image, 4096) & 0x3FFFFF;
  // Erasing three bytes from 3 into the table at the address stored at 4096 blanks the first
  // pattern pointer.
  image[table + 3] = image[table + 4] = image[table + 5] = 0xFF;
  EXPECT_EQ(frmDoProcedure(0, "=ProcessBrother", temp, data), 2);
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 0);
  EXPECT_NE(record().find("blank PatternPointer"), std::string::npos);

  // A token that is not a live record is refused.
  LiveBufferRelease(token);
  // Once released, the token no longer looks up, so the decode returns 2.
  EXPECT_EQ(frmDoProcedure(0, "=ProcessBrother", temp, data), 2);
}
