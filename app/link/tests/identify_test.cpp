// Card identification answers, processed as the box emulator sends them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/cmdtable.h"
#include "link/identify.h"

using namespace svx::link;

namespace {

// Formats exactly 16 bytes as 32 uppercase hex digits with no separators, so the caller must
// supply at least 16 readable bytes; the 3-char buffer holds two digits and the terminator.
std::string hexLine(const uint8_t* bytes) {
  std::string s;
  char d[3];
  for (int j = 0; j < 16; ++j) {
    std::snprintf(d, sizeof d, "%02X", bytes[j]);
    s += d;
  }
  return s;
}

// A text read answer: echo, line end, address line, 16 hex lines, prompt.
std::string readAnswer(const char* command, const std::vector<uint8_t>& block) {
  // The echo plus "\r\n" and the 13-character address line make a 28-character prefix for a "read
  // 00 00 00" command; each data line that follows is 34 characters.
  std::string a = std::string(command) + "\r\nAddr 000000\r\n";
  // Sixteen lines of 16 bytes consume 256 bytes, so the block must hold at least that many, as
  // every vector from filled does.
  for (int i = 0; i < 16; ++i) a += hexLine(block.data() + 16 * i) + "\r\n";
  return a + "?";
}

// One whole block of 256 equal bytes, the size readAnswer consumes.
std::vector<uint8_t> filled(uint8_t v) { return std::vector<uint8_t>(256, v); }

// The answer is passed with its explicit length, so embedded NUL bytes and the absence of a
// terminator do not matter; the outcome starts default-constructed for each call.
IdentifyOutcome feed(HQUIB h, const std::string& answer) {
  IdentifyOutcome out;
  IdentifyAnswer(h, answer.data(), answer.size(), &out);
  return out;
}

// Expected result of one identify answer; in the table, the four hex digits after the "id" digit
// become CardID and the last two become Sector0, e.g. "id201A400" gives 0x01A4 and "00".
struct IdCase {
  const char* answer;
  const char* cardType;  // null: not found, items untouched
  const char* type;
  int32_t cardId;
  int32_t bb;
  const char* sector0;
  bool damaged;
};

TEST(Identify, ChipCommandsLookUpTheirOwnList) {
  // Answers without the "\r\n?" ending, with a non-hex digit or with too few digits are damaged;
  // "FFFFFF" is well formed but matches no chip, so it is undamaged yet sets nothing.
  const IdCase cases[] = {
      {"id2A4", nullptr, nullptr, 0, 0, nullptr, true},
      {"id201A400\r\n?", "AMD Am29F040B", "29F040", 0x01A4, 0, "00", false},
      {"id201a407\r\n?", "AMD Am29F040B", "29F040", 0x01A4, 0, "07", false},  // lower case accepted
      {"id21F2201\r\n?", "Atmel AT49F008", "29F080", 0x1F22, 0, "00", false},
      {"id41F2201\r\n?", "Atmel AT49F008", "29F080", 0x1F22, 1, "00", false},
      {"id61F2200\r\n?", "Atmel AT49F008A", "29F800", 0x1F22, 1, "00", false},
      {"id5C223C2\r\n?", "Macronix MX29F400T", "29F400", 0xC223, 0, "00", false},
      {"id389B401\r\n?", "Intel 28F010", "28F010", 0x89B4, 0, "01", false},
      {"id1897800\r\n?", "Intel E28F004", "28F004", 0x8978, 0, "00", false},
      {"id0726100\r\n?", "SRAM", "SRAM", 0x7261, 0, "00", false},
      {"id2FFFFFF\r\n?", nullptr, nullptr, 0, 0, nullptr, false},
      {"id201G400\r\n?", nullptr, nullptr, 0, 0, nullptr, true},
      {"id389B4\r\n?", nullptr, nullptr, 0, 0, nullptr, true},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.answer);
    auto col = quib::Open("identify_test");
    // Because bb starts at 1, an expected 0 shows that the answer overwrites it, while the "id4"
    // and "id6" rows expect it to end at 1.
    quibSetNumeric(col.h, "bb", 1);  // left from an earlier command
    IdentifyOutcome out = feed(col.h, c.answer);
    EXPECT_EQ(out.damaged, c.damaged);
    // A type of 0 means the item does not exist in the collection.
    if (!c.cardType) {
      EXPECT_EQ(quibGetType(col.h, "CardType"), 0u);
      EXPECT_EQ(quibGetType(col.h, "Type"), 0u);
      continue;
    }
    EXPECT_EQ(quib::ItemText(col.h, "CardType"), c.cardType);
    EXPECT_EQ(quib::ItemText(col.h, "Type"), c.type);
    EXPECT_EQ(quibGetNumeric(col.h, "CardID"), c.cardId);
    EXPECT_EQ(quibGetNumeric(col.h, "bb"), c.bb);
    EXPECT_EQ(quib::ItemText(col.h, "Sector0"), c.sector0);
  }
}

TEST(Identify, ScanNSewTypeWaitsForBlockZero) {
  auto col = quib::Open("identify_test");
  feed(col.h, "id0737300\r\n?");
  EXPECT_EQ(quib::ItemText(col.h, "CardType"), "Scan 'n Sew 1");
  EXPECT_EQ(quibGetType(col.h, "Type"), 0u);
  // Block-zero content is only evaluated in these tests after CardDetect reads "Present", so it is
  // set before the read.
  quibSetString(col.h, "CardDetect", "Present");
  feed(col.h, readAnswer("read 00 00 00", filled(0xFF)));
  EXPECT_EQ(quib::ItemText(col.h, "Type"), "SnS1");
}

TEST(Identify, KnownFamilySkipsTheRemainingChipRows) {
  auto col = quib::Open("identify_test");
  // Rows are dropped until "id2\r" heads the table, which makes that command the one in flight
  // when its answer is fed.
  CmdTableBuild(col.h, IdentifyTable());
  // The lambda reads row 0 on each pass, and the loop also ends if the table runs empty.
  while (CmdTableRows(col.h) && [&] { std::string r; CmdTableRow(col.h, 0, &r); return r != "id2\r"; }())
    CmdTableDelete(col.h, 0);
  feed(col.h, "id201A400\r\n?");
  // Removing the answered row first lets the skip start at the next chip command; the expected
  // head is then the block-zero read.
  CmdTableDelete(col.h, 0);
  IdentifySkipChipRows(col.h);
  std::string next;
  ASSERT_TRUE(CmdTableRow(col.h, 0, &next));
  EXPECT_EQ(next, "read 00 00 00\r");
}

TEST(Identify, DetectionOfACardChipCommandsCannotIdentify) {
  auto col = quib::Open("identify_test");
  CmdTableBuild(col.h, IdentifyTable());
  for (int i = 0; i < 5; ++i) CmdTableDelete(col.h, 0);  // "cd\r" is now in flight
  // The echo "CD" is dropped and both answer lines, with their "\r\n", are kept in CardDetect.
  IdentifyOutcome out = feed(col.h, "CD\r\nPresent\r\n PCMCIA\r\n?");
  EXPECT_TRUE(out.notIdentifiable);
  EXPECT_EQ(quib::ItemText(col.h, "Type"), "unknown");
  EXPECT_EQ(quib::ItemText(col.h, "CardDetect"), "Present\r\n PCMCIA");
  // After the detection answer only two rows remain, and the last is the command that switches the
  // light off.
  ASSERT_EQ(CmdTableRows(col.h), 2);
  std::string last;
  CmdTableRow(col.h, 1, &last);
  EXPECT_EQ(last, "led off\r");

  // Without a command table, a one-line detect answer is stored as CardType instead, and the card
  // is neither flagged nor typed.
  auto single = quib::Open("identify_test");
  out = feed(single.h, "CD\r\n PCMCIA\r\n?");
  EXPECT_FALSE(out.notIdentifiable);
  EXPECT_EQ(quib::ItemText(single.h, "CardType"), " PCMCIA");
  EXPECT_EQ(quibGetType(single.h, "Type"), 0u);
}

TEST(Identify, BoxAnswers) {
  auto col = quib::Open("identify_test");
  // The firmware number is taken from the text after the box name, so "7.02" yields 7.
  feed(col.h, "version\r\nStevanox CardBox 7.02\r\n?");
  feed(col.h, "model\r\nCard box, rev. 2\r\n?");
  feed(col.h, "bits\r\n16\r\n?");
  // The four hex digits after "02" become Serial, 0x1234; "zz" in their place makes the answer
  // damaged instead.
  feed(col.h, "rep 00 00 021234 Stevanox firmware: 7.02\r\n?");
  EXPECT_EQ(quib::ItemText(col.h, "ModuleVersion"), "Stevanox CardBox 7.02");
  EXPECT_EQ(BoxFirmwareNumber(col.h), 7);
  EXPECT_EQ(quib::ItemText(col.h, "Revision"), "2");
  EXPECT_EQ(quibGetNumeric(col.h, "16bit"), 1);
  EXPECT_EQ(quibGetNumeric(col.h, "Serial"), 0x1234);

  // Malformed box answers are flagged as damaged and create neither Revision nor Serial.
  auto shortOnes = quib::Open("identify_test");
  EXPECT_TRUE(feed(shortOnes.h, "model\r\nCard\r\n?").damaged);
  EXPECT_TRUE(feed(shortOnes.h, "rep 00 00 02zz34\r\n?").damaged);
  EXPECT_TRUE(feed(shortOnes.h, "bits?").damaged);
  EXPECT_EQ(quibGetType(shortOnes.h, "Revision"), 0u);
  EXPECT_EQ(quibGetType(shortOnes.h, "Serial"), 0u);
  feed(shortOnes.h, "model\r\nCard box, rev. 7\r\n?");
  EXPECT_EQ(quib::ItemText(shortOnes.h, "Revision"), "0");
}

// Runs the read answers of an unidentified card whose blocks at 0, 0x20000, 0x40000 and
// 0x80000 hold the given first bytes.
std::string sizeOf(uint8_t b0, uint8_t b200, uint8_t b400, uint8_t b800, int32_t* rewritable) {
  auto col = quib::Open("identify_test");
  // A CardType of "Present" stands for a card that no chip command identified, so the size is
  // taken from the reads.
  quibSetString(col.h, "CardType", "Present");
  quibSetString(col.h, "CardDetect", "Present");
  feed(col.h, readAnswer("read 00 00 00", filled(b0)));
  feed(col.h, readAnswer("read 02 00 00", filled(b200)));
  feed(col.h, readAnswer("read 04 00 00", filled(b400)));
  feed(col.h, readAnswer("read 08 00 00", filled(b800)));
  *rewritable = quibGetType(col.h, "Rewritable") ? quibGetNumeric(col.h, "Rewritable") : -1;
  // For an unidentified card the derived size is written to both CardType and Type.
  EXPECT_EQ(quib::ItemText(col.h, "CardType"), quib::ItemText(col.h, "Type"));
  return quib::ItemText(col.h, "Type");
}

// Size is the first address whose block repeats block zero: for 0x11,0x22,0x11,0x11 the block at
// 0x40000 mirrors, giving 256 K; with no mirror up to 0x80000 the result is 1 M; an all-0xFF card
// counts as 512 K and is not rewritable.
TEST(Identify, UnidentifiedChipIsSizedByMirroring) {
  int32_t rw = -1;
  EXPECT_EQ(sizeOf(0xFF, 0xFF, 0xFF, 0xFF, &rw), "512 K");  // blank
  EXPECT_EQ(rw, 0);
  EXPECT_EQ(sizeOf(0x11, 0x22, 0x11, 0x11, &rw), "256 K");
  EXPECT_EQ(sizeOf(0x11, 0x11, 0x11, 0x11, &rw), "128 K");
  EXPECT_EQ(sizeOf(0x11, 0x22, 0x33, 0x11, &rw), "512 K");
  EXPECT_EQ(sizeOf(0x11, 0x22, 0x33, 0x44, &rw), "1 M");
}

TEST(Identify, RewritableOfAnIdentifiedChip) {
  // An 8-bit card with Sector0 "01" is rewritable; a 16-bit card is rewritable only with "02".
  for (auto [bits16, sector0, expected] : {std::tuple{0, "01", 1}, {1, "01", 0}, {1, "02", 1}}) {
    auto col = quib::Open("identify_test");
    quibSetString(col.h, "CardType", "AMD Am29F040B");
    if (bits16) quibSetNumeric(col.h, "16bit", 1);
    quibSetString(col.h, "Sector0", sector0);
    // A read of an identified chip sets Rewritable but leaves Type unset.
    feed(col.h, readAnswer("read 08 00 00", filled(0xFF)));
    EXPECT_EQ(quibGetNumeric(col.h, "Rewritable"), expected);
    EXPECT_EQ(quibGetType(col.h, "Type"), 0u);
  }
}

TEST(Identify, NotPresentDropsTheCardTexts) {
  auto col = quib::Open("identify_test");
  for (const char* tag : {"CopyRight", "Version", "Date", "Project"}) quibSetString(col.h, tag, "old");
  // After a "Not Present" detect answer, the next block-zero read removes every card text, and
  // Read0 is not created.
  feed(col.h, "CD\r\nNot Present\r\n?");
  feed(col.h, readAnswer("read 00 00 00", filled(0xFF)));
  for (const char* tag : {"CopyRight", "Version", "Date", "Project", "Read0"}) EXPECT_EQ(quibGetType(col.h, tag), 0u) << tag;
  EXPECT_EQ(quib::ItemText(col.h, "CardDetect"), "Not Present");
}

// The bytes come from a std::string, so NUL bytes built with an explicit length are copied too;
// anything past the vector's end is dropped without notice.
std::vector<uint8_t> withBytes(std::vector<uint8_t> b, size_t at, const std::string& bytes) {
  // Element by element: g++ 12 at -O2 takes a memcpy into a vector for one into an empty one.
  for (size_t i = 0; i < bytes.size() && at + i < b.size(); ++i) b[at + i] = uint8_t(bytes[i]);
  return b;
}

TEST(Identify, BlockZeroContent) {
  std::vector<uint8_t> cis = filled(0xFF);
  // Device tuple, then a version tuple whose strings start 11 bytes after its code.
  cis = withBytes(cis, 0, std::string("\x13\x03" "CIS", 5));
  cis = withBytes(cis, 5, std::string("\x40\x1E\x00\x00\x00\x00\x00\x00\x00\x00\x00" "Maker\0Card, V2.1\0", 28));
  struct Case {
    std::vector<uint8_t> block;
    const char* project;
    const char* copyRight;
    const char* version;
    const char* unused;  // "Copyright" and "CopyRight" are one item: tags ignore case
  };
  const Case cases[] = {
      {withBytes(filled(0), 0, std::string("\x00\x80", 2)), "Viking/Husqvarna", nullptr, nullptr, nullptr},
      {withBytes(filled(0), 0, std::string("\x00\x05\x02\x00\x03" "abc#", 9)), "Viking Card #5", "abc", nullptr, nullptr},
      {cis, "Pfaff", "Maker", "V2.1", nullptr},
      {withBytes(filled(0xFF), 0, std::string("\x01" "C\x00", 3)), "Artista", nullptr, nullptr, nullptr},
      {withBytes(filled(0xFF), 96, "BUG"), "Singer", nullptr, nullptr, nullptr},
      {withBytes(filled(0xFF), 0, "HAPPY"), "Happy", nullptr, nullptr, nullptr},
      {withBytes(filled(0xFF), 0, "832 DATA EXP"), "Janome 9000/5000", nullptr, nullptr, nullptr},
      {withBytes(withBytes(withBytes(filled(0xFF), 0, "(c) Somebody"), 0xD0, "Roses"), 0xE0, "1.5"), "Roses",
       "(c) Somebody", "1.5", nullptr},
      // The name length points past the block: no '#' test outside it.
      {withBytes(filled(0x41), 4, "\xFF"), "AAAAAAAAAAAAAAAA", "AAAA", "AAAAAAAAAAAAAAAA", nullptr},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto col = quib::Open("identify_test");
    quibSetString(col.h, "CardDetect", "Present");
    // Every case expects Version to be replaced or emptied, so this leftover value must never
    // survive a block-zero read.
    quibSetString(col.h, "Version", "left over");
    IdentifyOutcome out = feed(col.h, readAnswer("read 00 00 00", cases[i].block));
    EXPECT_FALSE(out.damaged);
    EXPECT_EQ(quib::ItemText(col.h, "Project"), cases[i].project);
    EXPECT_EQ(quib::ItemText(col.h, "CopyRight"), cases[i].copyRight ? cases[i].copyRight : "");
    EXPECT_EQ(quib::ItemText(col.h, "Version"), cases[i].version ? cases[i].version : "");
  }
}

TEST(Identify, DamagedReadAnswersLeaveItemsUnset) {
  std::string good = readAnswer("read 00 00 00", filled(0x41));
  std::string bad = good;
  // 28 prefix characters plus seven 34-character lines reach data line index 7, and 5 more lands
  // on its sixth hex digit.
  bad[28 + 34 * 7 + 5] = 'x';
  // substr(0, 300) keeps the 28-character prefix and exactly eight complete data lines, with no
  // prompt.
  for (const std::string& answer : {good.substr(0, 300), bad, std::string("read 00 00 00\r\n?")}) {
    auto col = quib::Open("identify_test");
    quibSetString(col.h, "CardDetect", "Present");
    EXPECT_TRUE(feed(col.h, answer).damaged);
    EXPECT_EQ(quibGetType(col.h, "Read0"), 0u);
    EXPECT_EQ(quibGetType(col.h, "CopyRight"), 0u);
  }
}

// Later blocks can name a family: here a fixed 16-byte pattern at block 1 with Sector0 "01" sets
// MC10000.
TEST(Identify, SpecialFamiliesFromLaterBlocks) {
  auto col = quib::Open("identify_test");
  quibSetString(col.h, "Sector0", "01");
  std::vector<uint8_t> b = filled(0xFF);
  const uint8_t mc[16] = {1, 1, 0, 0, 1, 1, 7, 7, 2, 2, 8, 8, 3, 3, 9, 9};
  std::memcpy(b.data(), mc, 16);
  feed(col.h, readAnswer("read 01 00 00", b));
  EXPECT_EQ(quib::ItemText(col.h, "Type"), "MC10000");

  // A block at 0x20000 equal to Read0 mirrors block zero and keeps "29c010"; different content
  // turns it into "29C020".
  auto c29 = quib::Open("identify_test");
  quibSetString(c29.h, "Type", "29c010");
  quibSetString(c29.h, "Read0", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  feed(c29.h, readAnswer("read 02 00 00", filled(0xFF)));
  EXPECT_EQ(quib::ItemText(c29.h, "Type"), "29c010");
  feed(c29.h, readAnswer("read 02 00 00", filled(0x12)));
  EXPECT_EQ(quib::ItemText(c29.h, "Type"), "29C020");
}

TEST(Identify, ClearRemovesEverythingOfTheLastCard) {
  auto col = quib::Open("identify_test");
  for (const char* tag : {"bb", "Sector0", "Rewritable", "CardID", "Type", "CardType", "Project", "Copyright"})
    quibSetNumeric(col.h, tag, 1);
  quibSetString(col.h, "PESTable", "kept");
  IdentifyClearItems(col.h);
  EXPECT_EQ(quibItemCount(col.h), 1u);
}

TEST(Identify, WritableByFamilyMakeAndFirmware) {
  struct Case {
    const char* type;
    const char* cardType;
    int make;
    const char* version;
    int32_t expected;
  };
  // Some families depend on Make (29F016 needs 2, 29F032 needs 8), others on box firmware
  // (AT49F008 needs CardBox 3.00, 28F004 needs firmware 5.0, SRAM needs 7.02).
  const Case cases[] = {
      {"29f040", "", 0, "", 1},
      {"29F016", "", 2, "", 1},          {"29F016", "", 0, "", 0},
      {"29F032", "", 8, "", 1},          {"29F032", "", 9, "", 0},
      {"29F080", "AMD Am29F080B", 0, "", 1},
      {"29F080", "Atmel AT49F008", 0, "Stevanox CardBox 2.00", 0},
      {"29F080", "Atmel AT49F008", 0, "Stevanox CardBox 3.00", 1},
      {"28F010", "", 0, "", 1},          {"28F010", "", 1, "", 0},
      {"28F004", "", 0, "1234 Stevanox firmware: 5.0", 1},
      {"28F004", "", 0, "1234 Stevanox firmware: 4.9", 0},
      {"SRAM", "", 0, "Stevanox CardBox 7.02", 1},
      {"sram", "", 0, "Stevanox CardBox 6.99", 0},
      {"unknown", "", 0, "Stevanox CardBox 7.02", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.version);
    auto col = quib::Open("identify_test");
    quibSetString(col.h, "Type", c.type);
    // An empty string in the table leaves the item unset.
    if (*c.cardType) quibSetString(col.h, "CardType", c.cardType);
    quibSetNumeric(col.h, "Make", c.make);
    if (*c.version) quibSetString(col.h, "ModuleVersion", c.version);
    EXPECT_EQ(CardWritable(col.h), c.expected);
  }
}

TEST(Identify, CardDetectionMatchesMachineFamily) {
  struct Case {
    int make;
    const char* detect;
    int32_t expected;
  };
  // Make 3 and 10 reject "Present", and the truncated "Prese" does not count as detection.
  const Case cases[] = {{0, "Present", 1},       {1, "Present\r\n PCMCIA", 1}, {2, " PCMCIA", 1}, {3, "Present", 0},
                        {4, " janome", 1},       {6, " Singer", 1},           {7, " PCMCIA", 1}, {9, " PCMCIA", 1},
                        {10, "Present", 0},      {0, "Prese", 0}};
  for (const Case& c : cases) {
    auto col = quib::Open("identify_test");
    quibSetNumeric(col.h, "Make", c.make);
    quibSetString(col.h, "CardDetect", c.detect);
    EXPECT_EQ(CardMatchesFamily(col.h), c.expected) << c.make << " " << c.detect;
  }
}

}  // namespace
