// The Janome 10000 and Singer XL decoder procedures, run through the dialog manager with the
// batch presenter on card images laid out in the tests, writing into a real folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "cards/card_data.h"
#include "support/card_images.h"
#include "design/huc_converters.h"
#include "design/thread_colours.h"
#include "procedure_fixture.h"

using namespace decoderimages;
using svxtest::countOccurrences;
using cardtest::ReadFile;

// Declared with C linkage so the test can call the exported colour reader directly; below it is
// expected to return the number of colours it put into the handle as numbered "Color" items.
extern "C" int GetDesignColours(HQUIB h, const char* path);

namespace {

// The largest positive int32_t, which nStitches must hold when the summed stitch counts of the
// card pass what the item can carry, instead of wrapping to a negative number.
constexpr int32_t kMaxInt = 0x7FFFFFFF;

// Each test decodes into one folder under the test home, and every decode passes the prefix "z",
// which is why the Singer file names below all start with z.
struct CardDecoders : cardtest::Procedures {
  void SetUp() override {
    Procedures::SetUp();
    // Emptied after the base setup has run, because the tests compare the whole folder listing and
    // files left by an earlier test would show up in it.
    cardtest::FreshFolder(dir);
  }
  // An empty folder argument means the fixture's own folder, so a test can name a folder that does
  // not exist to make file creation fail.
  int32_t Decode(const char* procedure, const Bytes& image, const std::string& folder = "") {
    return DecodeInto(procedure, image, folder.empty() ? dir : folder, "z");
  }
  // A sorted set of names, so the expected listings do not depend on the order the directory is
  // walked in.
  std::set<std::string> Files() const { return cardtest::FileNames(dir); }
  // Used between two decodes in one test so the second listing shows only what that decode wrote.
  void ClearFolder() const {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
  }
  std::string dir = cardtest::Home("read");
};

// Builds the EMD file a decoder is expected to write: a 48-byte header followed by the stream
// unchanged. The stitch count is split into two 16-bit halves at 16 and 18, so 9 stitches gives 9
// and 0.
Bytes Emd(const Bytes& stream, uint16_t width, uint16_t height, uint16_t colours, uint32_t stitches) {
  Bytes f(48, 0);
  PutText(f, 0, "JEMD");
  Put16(f, 4, 48), Put16(f, 6, 101), Put16(f, 8, 10);
  Put16(f, 10, width), Put16(f, 12, height), Put16(f, 14, colours);
  Put16(f, 16, stitches & 0xFFFF), Put16(f, 18, stitches >> 16);
  Put16(f, 26, 1);
  f.insert(f.end(), stream.begin(), stream.end());
  return f;
}

// The XL100 banked card: design 1 one part with "a" and "b" streams; design 2 two parts, the
// second's "b" stream without its end code; bank 1 empty.
Bytes BankedCard() {
  Xl100Spec s;
  s.designs.resize(2);
  // Setting the first row byte to 1 gives design 2 its two parts, in the same way that 254 gives
  // 255 parts in the capped test.
  s.designs[1].row[0] = 1;
  s.lists = {{0, 1}, {0, 0}};
  // A zero second address means the part has no "b" stream. The two addresses that point into the
  // stream area at 0xC000 step by 0x100 to match where the loop below places the streams.
  s.entries = {{0xC000, 0xC100}, {0xC200, 0}, {0xC300, 0x1FFF0}};
  Bytes image = Xl100Image(s);
  // Places four distinct streams at 0xC000, 0xC100, 0xC200 and 0xC300, so each written EMD can be
  // matched to the stream it came from.
  for (uint32_t i = 0; i < 4; ++i) Put(image, 0xC000 + 0x100 * i, XlStream(uint8_t(i)));
  return image;
}

}  // namespace

TEST_F(CardDecoders, Janome10000CopiesTheFilesOfTheCard) {
  std::vector<J10kExpected> expected;
  const Bytes image = J10kImage(&expected);
  for (const Bytes& card : {image, WordSwapped(image)}) {
    // Clears any scripted answers. On the second pass the files of the first pass are already
    // there, which is what the unasked replacement is checked against.
    Script("");
    ASSERT_EQ(Decode("=ProcessJanome10000Card", card), 1);
    EXPECT_EQ(Files(), (std::set<std::string>{"DESIGN1.PTN", "NOTES.INF"}));
    for (const J10kExpected& e : expected) EXPECT_EQ(ReadFile(dir + "/" + e.name + "." + e.ext), e.bytes);
    EXPECT_EQ(Number("nPats"), 1);
    EXPECT_EQ(Number("nStitches"), 1234);
    EXPECT_EQ(Number("ReadIndex"), 16);
    EXPECT_EQ(countOccurrences("SvxRes|Confirm"), 0u);  // files of the card replace their names unasked
  }
}

TEST_F(CardDecoders, Janome10000NamesFromTheCardStayInTheFolder) {
  Bytes odd = J10kRecord("ODD", "../");
  PutText(odd, 8, "PTN");  // found by its "PTN" at 8; its own extension is "../"
  const Bytes image = J10kImageOf({J10kRecord("../x", "PTN"), J10kRecord("DUP", "PTN"), J10kRecord("dup", "PTN"),
                                  J10kRecord("DUP", "INF"), J10kRecord("", "PTN"), odd});
  ASSERT_EQ(Decode("=ProcessJanome10000Card", image), 1);
  // "../x" loses its dots and slash, and "dup" clashes with "DUP" without regard to case, so it
  // becomes dup_2. DUP.INF keeps its name because its extension differs. The empty name becomes
  // design001, and ODD keeps its name while its extension "../" becomes "___".
  EXPECT_EQ(Files(), (std::set<std::string>{"___x.PTN", "DUP.PTN", "dup_2.PTN", "DUP.INF", "design001.PTN",
                                            "ODD.___"}));
  EXPECT_EQ(ReadFile(dir + "/dup_2.PTN"), Bytes(512, 0x32));
  // Proves the "../" name was not followed out of the folder into its parent.
  EXPECT_FALSE(std::filesystem::exists(svxtest::testHome() + "/x.PTN"));
  // Four PTN files are counted: ___x, DUP, dup_2 and design001. ODD was found by its "PTN" but is
  // written with its own extension, so it does not count.
  EXPECT_EQ(Number("nPats"), 4);
  // Each design's header count reads 0x3n3n3n3n here: the sum passes what the item holds.
  EXPECT_EQ(Number("nStitches"), kMaxInt);
}

TEST_F(CardDecoders, Janome10000FileThatCannotBeMadeFailsTheDecode) {
  // Preset to a nonzero value so the check below shows that the failed decode resets it.
  quibSetNumeric(data, "nPats", 5);
  EXPECT_EQ(Decode("=ProcessJanome10000Card", J10kImage(), dir + "/missing"), -1);
  EXPECT_EQ(Number("nPats"), 0);
  EXPECT_EQ(Number("nStitches"), 0);
  EXPECT_EQ(countOccurrences("cannot be written"), 1u);
}

TEST_F(CardDecoders, Xl100BankedWritesDesignsWithColourFiles) {
  uint8_t colours[64];
  // Every fourth byte is zero and the others are 10 times their index, so the groups of four read
  // (0,10,20,0), (40,50,60,0) and so on. The colour file shows only the first three bytes of each
  // group.
  for (int i = 0; i < 64; ++i) colours[i] = uint8_t(i % 4 == 3 ? 0 : 10 * i);
  quibSetItem(data, "DefColors", colours, sizeof colours);
  ASSERT_EQ(Decode("=ProcessXL100Card", BankedCard()), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"z10001a.emd", "z10001a.col", "z10001b.emd", "z10001b.col",
                                            "z20001a.emd", "z20001a.col", "z20002a.emd", "z20002a.col"}));
  EXPECT_EQ(Number("nPats"), 4);  // what was written: the stream without its end is left out
  // Each of the four written streams carries the 9 stitches that the EMD header below records.
  EXPECT_EQ(Number("nStitches"), 4 * 9);
  EXPECT_EQ(Number("ReadIndex"), 36);
  EXPECT_EQ(ReadFile(dir + "/z10001b.emd"), Emd(XlStream(1), 37, 26, 4, 9));
  // The first line is the colour count, then one line per colour as index,r,g,b, all ending in
  // CRLF.
  const std::string col = "4\r\n1,0,10,20\r\n2,40,50,60\r\n3,80,90,100\r\n4,120,130,140\r\n";
  const Bytes colFile = ReadFile(dir + "/z20002a.col");
  EXPECT_EQ(std::string(colFile.begin(), colFile.end()), col);

  // Our EMD reader takes the files and their colours.
  const std::string path = dir + "/z20002a.emd";
  // Converting the written EMD must succeed and leave a .huc file beside it.
  EXPECT_GT(EMD2HUC(nullptr, nullptr, nullptr, path.c_str(), nullptr, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "/z20002a.huc"));
  ASSERT_EQ(GetDesignColours(temp, path.c_str()), 4);
  char value[16] = "";
  quibGetString(temp, "Color3", value, sizeof value);
  // Color3 is the fourth colour, (120,130,140), so the colour items are numbered from zero while
  // the .col file numbers them from one.
  EXPECT_EQ(std::atoi(value), int(svx::ColourValue(svx::Rgb{120, 130, 140})));
}

TEST_F(CardDecoders, Xl100GroupedWritesItsLog) {
  Xl100Spec s;
  s.layout = 1;
  s.designs.resize(2);
  s.designs[0].row[0] = 5;
  s.designs[0].counts = Bytes(8, 0);
  s.designs[0].counts[5] = 2;
  s.lists.resize(16);
  s.lists[0] = {0, 3};
  s.lists[9] = {4, 0};
  s.entries = {{0xC000, 0}, {0xC100, 0}, {0, 0}, {0, 0}, {0xC000, 0}, {0xC100, 0}};
  Bytes image = Xl100Image(s);
  Put(image, 0xC000, XlStream(0));
  Put(image, 0xC100, XlStream(1));
  ASSERT_EQ(Decode("=ProcessXL100Card", image), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"zset.log", "z10001a.emd", "z10001a.col", "z10002a.emd", "z10002a.col",
                                            "z10901a.emd", "z10901a.col", "z10902a.emd", "z10902a.col"}));
  const Bytes log = ReadFile(dir + "/zset.log");
  EXPECT_EQ(std::string(log.begin(), log.end()), "00:00 0000,02\n01:00 0030,00\n00:09 0040,02\n");

  // Overwriting byte 64 with 3 makes the decoder refuse the card with the layout message and reset
  // nPats, which is preset to 5 here.
  image[64] = 3;
  quibSetNumeric(data, "nPats", 5);
  EXPECT_EQ(Decode("=ProcessXL100Card", image), -1);
  EXPECT_EQ(Number("nPats"), 0);
  EXPECT_EQ(countOccurrences("layout is not one this version reads"), 1u);
}

TEST_F(CardDecoders, Xl1000PlainAndCodedDirectories) {
  // The third argument marks which directory entries hold a design. The middle one is empty, so
  // only z001 and z003 are written, and the 18 stitches are 2 × 9.
  ASSERT_EQ(Decode("=ProcessXL1000Card", Xl1000Image({XlStream(0), XlStream(1), XlStream(2)}, false, {true, false, true})), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"z001.emd", "z001.col", "z003.emd", "z003.col"}));
  EXPECT_EQ(Number("nPats"), 3);  // the directory's count; the stitches are those written
  EXPECT_EQ(Number("nStitches"), 18);
  EXPECT_EQ(Number("ReadIndex"), 36);
  EXPECT_EQ(ReadFile(dir + "/z003.emd"), Emd(XlStream(2), 37, 26, 4, 9));

  ClearFolder();
  // The coded form of the directory with two streams must give the same files as the plain form,
  // named in order.
  ASSERT_EQ(Decode("=ProcessXL1000Card", Xl1000Image({XlStream(3), XlStream(4)}, true)), 1);
  EXPECT_EQ(Files(), (std::set<std::string>{"z001.emd", "z001.col", "z002.emd", "z002.col"}));
  EXPECT_EQ(ReadFile(dir + "/z002.emd"), Emd(XlStream(4), 37, 26, 4, 9));
}

TEST_F(CardDecoders, CancelStopsEitherSingerDecoderWithNoCounts) {
  const struct {
    const char* procedure;
    Bytes image;
  } cases[] = {{"=ProcessXL100Card", BankedCard()},
               {"=ProcessXL1000Card", Xl1000Image({XlStream(0), XlStream(1)}, false)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.procedure);
    ClearFolder();
    ASSERT_EQ(Decode(c.procedure, c.image), 1);
    const std::set<std::string> before = Files();
    // Answer 2 is cancel: the decode returns 2, zeroes both counts and adds no file, so the
    // listing matches the one taken before.
    Script("[SvxRes|Confirm]\nend 2\n");
    EXPECT_EQ(Decode(c.procedure, c.image), 2);
    EXPECT_EQ(Number("nPats"), 0);
    EXPECT_EQ(Number("nStitches"), 0);
    EXPECT_EQ(countOccurrences("dialog SvxRes|Confirm"), 1u);
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(CardDecoders, AnswersBelongToOneDecode) {
  const Bytes image = Xl1000Image({XlStream(0), XlStream(1)}, false);
  ASSERT_EQ(Decode("=ProcessXL1000Card", image), 1);
  for (int run = 0; run < 2; ++run) {
    // "Replace all" asks once and covers this decode only: the next one asks again.
    Script("[SvxRes|Confirm]\nend 1174\n");
    EXPECT_EQ(Decode("=ProcessXL1000Card", image), 1);
    EXPECT_EQ(countOccurrences("dialog SvxRes|Confirm"), 1u) << run;
  }
}

TEST_F(CardDecoders, ColourFileFollowsTheNameTheDesignGot) {
  const Bytes image = Xl1000Image({XlStream(0)}, false);
  ASSERT_EQ(Decode("=ProcessXL1000Card", image), 1);
  // Answer 7 keeps both files, so the second decode writes z001 under a stamped name and its .col
  // must take the same stem.
  Script("[SvxRes|Confirm]\nend 7\n");  // keep both: the new design file gets a time stamp
  ASSERT_EQ(Decode("=ProcessXL1000Card", image), 1);
  std::set<std::string> added = Files();
  added.erase("z001.emd"), added.erase("z001.col");
  ASSERT_EQ(added.size(), 2u);
  const std::string stem = added.begin()->substr(0, added.begin()->size() - 4);
  EXPECT_EQ(added, (std::set<std::string>{stem + ".col", stem + ".emd"}));
  // The stamp adds eight characters to the stem "z001".
  EXPECT_EQ(stem.size(), std::string("z001").size() + 8);
}

TEST_F(CardDecoders, Xl100StreamsAreCappedPerDecode) {
  Xl100Spec s;
  s.designs.resize(3);
  // Every part of the three designs points both its streams at the one stream at 0xC000, so the
  // card offers more streams than one decode takes. The decode stops at 1000 designs, which makes
  // 1000 EMD files plus 1000 colour files, and it shows its message once.
  for (XlDesign& d : s.designs) d.row[0] = 254;  // 255 parts each
  s.lists = {{0, 0, 0}, {}};
  s.entries.assign(255, {0xC000, 0xC000});
  Bytes image = Xl100Image(s);
  Put(image, 0xC000, XlStream(0));
  ASSERT_EQ(Decode("=ProcessXL100Card", image), 1);
  EXPECT_EQ(Files().size(), 2000u);
  EXPECT_EQ(Number("nPats"), 1000);
  EXPECT_EQ(countOccurrences("more designs than one read takes"), 1u);
}

TEST_F(CardDecoders, NoImageIsAnError) {
  for (const char* procedure : {"=ProcessJanome10000Card", "=ProcessXL100Card", "=ProcessXL1000Card"}) {
    SCOPED_TRACE(procedure);
    // A number that was never registered, so each procedure finds no card image, returns -1,
    // zeroes nPats and writes nothing.
    quibSetNumeric(data, "_carddata_", 12345);  // no live card-data record
    quibSetNumeric(data, "nPats", 5);
    EXPECT_EQ(frmDoProcedure(0, procedure, temp, data), -1);
    EXPECT_EQ(Number("nPats"), 0);
    EXPECT_TRUE(Files().empty());
  }
}
