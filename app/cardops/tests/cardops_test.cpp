// Write rows and lines, read answers and card recognition, without a box.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/viking_images.h"
#include "cardops/cardops.h"

using namespace svx::cardops;

namespace {

std::vector<uint8_t> blankImage(size_t n) { return std::vector<uint8_t>(n, 0xFF); }
svx::ByteView view(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

// AppendImageRows gives two rows per 64 KiB region: one row for the first halves (offset 00) of
// its 256-byte blocks and one for the second halves (offset 80). The count is the number of
// blocks. For 0x12345, region 0 is full at 256, and the 0x2345 bytes left over need 36 blocks,
// with the last one partial.
TEST(WriteRows, WholeRegionsThenThePartOne) {
  std::vector<CmdRow> rows;
  AppendImageRows(&rows, "ws40", 0, 0, 0x12345);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].text, "ws40 00 00 00\r");
  EXPECT_EQ(rows[0].count, "256");
  EXPECT_EQ(rows[1].text, "ws40 00 00 80\r");
  EXPECT_EQ(rows[2].text, "ws40 01 00 00\r");
  EXPECT_EQ(rows[2].count, "36");
  EXPECT_EQ(rows[3].text, "ws40 01 00 80\r");
  EXPECT_EQ(rows[3].count, "36");

  rows.clear();  // the 28F010 class starts at region 8; a mirrored copy uses base 8
  // A size of 0xA0000 reaches region 9. With a first region of 8, only regions 08 and 09 get rows.
  AppendImageRows(&rows, "ws10", 8, 0, 0xA0000);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].text, "ws10 08 00 00\r");
  EXPECT_EQ(rows[3].text, "ws10 09 00 80\r");
  rows.clear();
  // The fourth argument only shifts the region number printed in the row. The one image region
  // here is written as region 08.
  AppendImageRows(&rows, "xs40", 0, 8, 0x10000);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "xs40 08 00 00\r");
}

// Each row gives a card type and the flags bb, bit16 and dump, plus a make. It then gives the
// erase commands expected, the write prefix, the mirror prefix ("" when none) and the first region
// written. The bb flag moves 29F040 and 29F080 to the x commands. Make 1 adds a mirror write for
// the larger chips. SnS1 with make 0 has no write prefix, and with make 5 it has one.
TEST(WriteRows, FamilyPlans) {
  struct Case {
    const char* type;
    bool bb, bit16, dump;
    int make;
    std::vector<std::string> erase;
    const char* write;
    const char* mirror;
    uint32_t first;
  };
  const Case cases[] = {
      {"29F040", false, false, false, 0, {"erase40\r"}, "ws40", "", 0},
      {"29F040", true, false, false, 0, {"xrase40\r"}, "xs40", "", 0},
      {"29F080", true, false, false, 1, {"xrase40\r"}, "xs40", "xs40", 0},
      {"29F080", false, false, false, 0, {"erase40\r"}, "ws40", "", 0},
      {"29F400", false, true, true, 0, {"erase4h\r"}, "ls4h", "", 0},
      {"29F400", false, true, false, 0, {"erase4h\r"}, "ws4h", "", 0},
      {"29F800", false, false, false, 1, {"erase4h\r"}, "ws4h", "ws4h", 0},
      {"28F008", false, false, false, 1, {"erase08\r"}, "ws08", "ws08", 0},
      {"28F010", false, false, false, 0, {"erase10\r"}, "ws10", "", 8},
      {"28F004", false, false, false, 0, {"erase04\r"}, "ws08", "", 8},
      {"29C020", false, false, false, 0, {"erasecx\r", "sdp off\r"}, "wsc4", "", 0},
      {"29C020", false, false, true, 0, {"erasecx\r"}, "wsc1", "", 0},
      {"sram", false, false, false, 0, {}, "wssd", "", 0},
      {"SnS1", false, false, false, 0, {}, "", "", 0},
      {"SnS1", false, false, false, 5, {}, "wssd", "", 0},
  };
  for (const Case& c : cases) {
    // The label shows bb and dump so that a failing row can be told apart. The two SnS1 rows
    // differ only in make, so they share a label.
    SCOPED_TRACE(std::string(c.type) + (c.bb ? " bb" : "") + (c.dump ? " dump" : ""));
    WritePlan p;
    // Every type in the table must be known, so a false return stops the case before its fields
    // are compared.
    ASSERT_TRUE(WritePlanFor(c.type, c.bb, c.bit16, c.dump, c.make, &p));
    EXPECT_EQ(p.erase, c.erase);
    EXPECT_EQ(p.write, c.write);
    EXPECT_EQ(p.mirrorWrite, c.mirror);
    EXPECT_EQ(p.firstRegion, c.first);
  }
  WritePlan p;
  // An unknown type returns false.
  EXPECT_FALSE(WritePlanFor("unknown", false, false, false, 0, &p));
}

TEST(WriteLines, HalfBlockLineCarriesTheImageBytes) {
  auto image = blankImage(0x20000);
  // Each byte of this half-block holds its index times three, so the position of each byte can be
  // read back from the line.
  for (int i = 0; i < 128; ++i) image[0x01AB80 + i] = uint8_t(i * 3);
  std::string line;
  // Region 01, block 0xAB and half 80 give the image offset 0x10000 + 0xAB00 + 0x80 = 0x1AB80. The
  // block number replaces the 00 field in lower-case hex.
  ASSERT_TRUE(BuildWriteLine("xs40 01 00 80\r", 0xAB, view(image), &line));
  // The prefix "xs40 01 ab 80" is 13 characters. Each of the 128 bytes adds a space and two hex
  // digits, and the carriage return ends the line.
  ASSERT_EQ(line.size(), 13u + 128 * 3 + 1);
  EXPECT_EQ(line.substr(0, 19), "xs40 01 ab 80 00 03");
  EXPECT_EQ(line.substr(line.size() - 4), " 7d\r");  // 127 * 3 = 381 = 0x17D
  // A half-block past the image is refused, never read.
  EXPECT_FALSE(BuildWriteLine("ws40 02 00 00\r", 0, view(image), &line));
  // Here half-block 0x1FF80 needs bytes up to 0x20000, but the view stops at 0x1FFC0. With only 64
  // of its 128 bytes present, the line is refused.
  EXPECT_FALSE(BuildWriteLine("ws40 01 ff 80\r", 0xFF, svx::ByteView{image.data(), 0x1FFC0}, &line));
}

TEST(WriteLines, BlankHalfBlocksAreSkippedButTheLastIsSent) {
  auto image = blankImage(0x10000);
  image[0x0300] = 0;  // block 3, first half
  const std::string row = "ws40 00 00 00\r";
  uint32_t counter = 255;  // first of 256
  // The counter counts down, so 255 means block 0. Blocks 0 to 2 are blank in their first halves.
  // The next block with data, 3, is returned, and the counter moves down by the three blocks
  // skipped.
  EXPECT_EQ(SkipBlankHalfBlocks(row, 256, &counter, view(image)), 3u);
  EXPECT_EQ(counter, 252u);
  counter = 251;  // from block 4 on everything is blank: only the last block goes
  // Starting at block 4, every first half is blank, so the search runs to block 255 and the
  // counter reaches 0.
  EXPECT_EQ(SkipBlankHalfBlocks(row, 256, &counter, view(image)), 255u);
  EXPECT_EQ(counter, 0u);
  counter = 0;  // the last block of a row is sent even when blank
  EXPECT_EQ(SkipBlankHalfBlocks(row, 256, &counter, view(image)), 255u);
}

// Each type gives the first and last region read and the image size. The last region is the size
// in 64 KiB regions minus one, e.g. 0x80000 gives regions 0 to 7. The mask flag moves the start to
// 8 for the 28F010 and 28F004.
TEST(ReadRows, RegionsPrefixesAndBlockNumbers) {
  struct Case {
    const char* type;
    bool mask;
    uint32_t first, last, size;
  };
  const Case cases[] = {{"29F040", false, 0, 7, 0x80000},   {"512 K", false, 0, 7, 0x80000},
                        {"29F016", false, 0, 31, 0x200000}, {"29F032", false, 0, 63, 0x400000},
                        {"28F020", false, 0, 3, 0x40000},   {"SnS1", false, 0, 1, 0x20000},
                        {"28F010", false, 0, 9, 0xA0000},   {"28F010", true, 8, 9, 0xA0000},
                        {"28F004", true, 8, 15, 0x100000},  {"29F080", false, 0, 15, 0x100000}};
  for (const Case& c : cases) {
    // 99 is a value neither call should give, so the check shows that ReadRegions wrote both
    // outputs.
    uint32_t first = 99, last = 99;
    bool maskRegions = false;
    ReadRegions(c.type, c.mask, &first, &last, &maskRegions);
    EXPECT_EQ(first, c.first) << c.type;
    EXPECT_EQ(last, c.last) << c.type;
    EXPECT_EQ(ReadImageSize(c.type), c.size) << c.type;
  }
  EXPECT_EQ(ReadPrefix(1, false), "");
  EXPECT_EQ(ReadPrefix(2, false), "bin");
  EXPECT_EQ(ReadPrefix(1, true), "b16");
  std::vector<CmdRow> rows;
  // Read rows are one per region, not two as for writes, and each row counts all 256 blocks.
  AppendReadRows(&rows, "bin", 6, 7);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text, "binread 07 00 00\r");
  EXPECT_EQ(rows[1].count, "256");
  // ReadRowForBlock replaces only the middle field, with the block number in lower-case hex,
  // whatever the prefix.
  EXPECT_EQ(ReadRowForBlock("binread 07 00 00\r", 0xAB), "binread 07 ab 00\r");
  EXPECT_EQ(ReadRowForBlock("read 07 00 00\r", 0x0C), "read 07 0c 00\r");
}

// This builds a text read answer: the echoed command, an Addr line, then 16 lines of 32 hex digits
// and the ? prompt. The Addr line is always zeros, so a parsed address can only come from the
// echoed command. The size is 15 + 13 + 16 × 34 + 1 = 573.
std::string textAnswer(const char* address, const uint8_t* data, bool lower = false) {
  std::string a = std::string("read ") + address + "\r\nAddr 000000\r\n";
  for (int line = 0; line < 16; ++line) {
    for (int j = 0; j < 16; ++j) {
      char d[3];
      std::snprintf(d, sizeof d, lower ? "%02x" : "%02X", data[line * 16 + j]);
      a += d;
    }
    a += "\r\n";
  }
  return a + "?";
}

// A binary answer is the echoed command, the 256 raw bytes right after the address, then CR LF and
// the prompt, so 8 + 8 + 256 + 3 = 275 bytes.
std::string binaryAnswer(const char* address, const uint8_t* data) {
  std::string a = std::string("binread ") + address;
  a.append(reinterpret_cast<const char*>(data), 256);
  return a + "\r\n?";
}

TEST(ReadAnswers, TextAndBinaryBlocks) {
  uint8_t block[256];
  for (int i = 0; i < 256; ++i) block[i] = uint8_t(255 - i);
  // Upper- and lower-case hex digits must both parse to the same block.
  for (bool lower : {false, true}) {
    ReadAnswer a;
    const std::string t = textAnswer("01 2A 00", block, lower);
    ASSERT_EQ(t.size(), 573u);
    ASSERT_TRUE(ParseReadAnswer(t, false, &a));
    EXPECT_EQ(a.address, 0x012A00u);
    EXPECT_EQ(std::memcmp(a.data, block, 256), 0);
  }
  ReadAnswer a;
  const std::string b = binaryAnswer("00 10 00", block);
  ASSERT_EQ(b.size(), 275u);
  ASSERT_TRUE(ParseReadAnswer(b, true, &a));
  EXPECT_EQ(a.address, 0x1000u);
  EXPECT_STREQ(a.addressText, "00 10 00");
  EXPECT_EQ(std::memcmp(a.data, block, 256), 0);
  // Incomplete or damaged answers are not blocks.
  EXPECT_FALSE(ParseReadAnswer(b.substr(0, 200), true, &a));
  // The same bytes fail when parsed as text, so the flag must match the form of the answer.
  EXPECT_FALSE(ParseReadAnswer(b, false, &a));
  std::string damaged = textAnswer("00 00 00", block);
  // Offset 40 falls in the first hex line, which starts at 28. A non-hex digit there makes the
  // whole answer fail.
  damaged[40] = 'G';
  EXPECT_FALSE(ParseReadAnswer(damaged, false, &a));
  EXPECT_FALSE(ParseReadAnswer("", true, &a));
}

TEST(ReadAnswers, EndAddressBlankStopFamilyAndMarker) {
  uint8_t b[256] = {};
  // With byte 8 at 0x45, bytes 1 and 0 give the low address 12 34 and byte 2 (0x43) gives region
  // 03. Changing byte 8 to 0x50 gives 00 00 00.
  b[0] = 0x34, b[1] = 0x12, b[2] = 0x43, b[5] = 0x40, b[8] = 0x45;
  EXPECT_EQ(EndAddressOfBlock(b), "03 12 34");
  b[8] = 0x50;
  EXPECT_EQ(EndAddressOfBlock(b), "00 00 00");

  // For the same addresses, 32 gives false and 33 gives true. The address test only counts once
  // the first number is past 32, and the address comparison ignores hex case.
  EXPECT_FALSE(PastEndOfData(32, "05 00 00", "03 12 34"));
  EXPECT_TRUE(PastEndOfData(33, "05 00 00", "03 12 34"));
  EXPECT_TRUE(PastEndOfData(33, "05 0A 00", "05 09 00"));
  EXPECT_TRUE(PastEndOfData(33, "05 0a 00", "05 09 00"));
  EXPECT_FALSE(PastEndOfData(40, "00 50 00", "00 00 00"));  // never in region 0
  EXPECT_FALSE(PastEndOfData(40, "02 00 00", "ff ff ff"));  // no end declared

  uint8_t f[256] = {};
  // The rest of this block is zero, so only the text placed at offset 2 can decide the family.
  std::memcpy(f + 2, "CIS", 3);
  EXPECT_EQ(FamilyCodeOfBlock(f), 1u);
  std::memcpy(f + 96, "BUG", 3);
  EXPECT_EQ(FamilyCodeOfBlock(f), 4u);  // later tests win
  uint8_t art[256] = {0x01, 0x43, 0x00};
  EXPECT_EQ(FamilyCodeOfBlock(art), 2u);
  uint8_t jan[256] = {'8', '3', '2', ' '};
  EXPECT_EQ(FamilyCodeOfBlock(jan), 3u);

  // The marker block is checked byte by byte and only accepted at a length of exactly 256.
  const uint8_t* m = JanomeMarkerBlock();
  EXPECT_EQ(m[136], 0x01);
  EXPECT_EQ(m[142], 0xFF);
  EXPECT_EQ(m[183], 0x80);
  EXPECT_EQ(m[211], 0x20);
  EXPECT_EQ(m[243], 0x04);
  EXPECT_EQ(m[244], 0x00);
  EXPECT_TRUE(IsJanomeMarker(m, 256));
  EXPECT_FALSE(IsJanomeMarker(m, 255));
}

TEST(Recognition, FirstMatchWinsAndNoTestReadsPastTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, std::string>> bytes;
    size_t size;
    const char* decoder;
    int answer;
  };
  const std::string brother = "brother_sewing";
  // The Viking case starts with a whole image from the Viking helper with one ROSE design, so its
  // designs validate.
  const std::vector<uint8_t> vikingImage = vikingimages::Image({{vikingimages::Huc("ROSE")}});
  const std::string viking(vikingImage.begin(), vikingImage.end());
  const Case cases[] = {
      {"viking", {{0, viking}}, 1024, "=ProcessViking", -1},
      // Viking's first bytes without a design that validates: the Brother signature decides.
      {"brother with 0x80 at byte 1", {{1, "\x80"}, {256, brother}}, 1024, "=ProcessBrother", -1},
      {"viking mark without designs", {{4, "\x03"}, {8, "#"}}, 1024, nullptr, -1},
      {"artista", {{0, std::string("\x01\x43\x00", 3)}}, 1024, "=ProcessArtista", -1},
      {"pfaff 2140", {{2, "CIS!"}}, 1024, "=ProcessPfaff2140", -1},
      {"pfaff 7570", {{2, "CIS@"}}, 1024, "=ProcessPfaff7570", -1},
      {"other cis", {{2, "CISx"}}, 1024, nullptr, 2},
      {"brother", {{368, "BROTHER_Sewing"}}, 1024, "=ProcessBrother", -1},
      {"janome d", {{0, "832 DATA EXP D V1.0 R1.1"}}, 1024, "=ProcessJanome9000DCard", -1},
      {"janome l", {{0, "832 DATA EXP G V1.0 R1.0"}}, 1024, "=ProcessJanome9000LCard", -1},
      {"janome 10000", {{66052, "NAMO"}}, 70000, "=ProcessJanome10000Card", -1},
      {"janome 10000 cut", {{66052, "NAM"}}, 66055, nullptr, -1},
      {"xl100", {{96, "BUG\x01"}}, 1024, "=ProcessXL100Card", -1},
      {"xl1000", {{96, std::string("BUG\0", 4)}}, 1024, "=ProcessXL1000Card", -1},
      {"xl cut before 99", {{96, "BUG"}}, 99, nullptr, -1},
      {"janome 8000 zeros", {{0, std::string(16, '\0')}}, 1024, "=ProcessJanome8000Card", -1},
      {"janome 8000 text", {{4096, "JANOME SEWING MACHINE CO.,LTD."}}, 8192, "=ProcessJanome8000Card", -1},
      {"janome 8000 cut", {{0, std::string(16, '\xFF')}}, 8200, nullptr, -1},
      {"happy", {{0, "HAPPY"}}, 1024, "=ProcessHappyCard", -1},
      {"happy og", {{6, "OG"}, {10, "\xFA"}}, 1024, "=ProcessHappyCard", -1},
      {"nothing", {}, 1024, nullptr, -1},
      {"tiny", {}, 3, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler 0x55 is neither 0x00 nor 0xFF, the values some cases place, so only the bytes a
    // case sets can match a test.
    std::vector<uint8_t> image(c.size, 0x55);
    // Bytes past the chosen size are dropped. This is how the cut cases end a signature early,
    // e.g. NAMO at 66052 in a 66055-byte image keeps only NAM.
    for (auto& [at, text] : c.bytes)
      for (size_t i = 0; i < text.size() && at + i < image.size(); ++i) image[at + i] = uint8_t(text[i]);
    const Recognition r = RecogniseCard(view(image));
    // When no decoder is expected, the answer code must match as well: -1 in most rows, 2 for a
    // CIS card of no known model.
    if (c.decoder) {
      ASSERT_NE(r.decoder, nullptr);
      EXPECT_STREQ(r.decoder, c.decoder);
    } else {
      EXPECT_EQ(r.decoder, nullptr);
      EXPECT_EQ(r.answer, c.answer);
    }
  }
  // The empty image
  EXPECT_EQ(RecogniseCard(svx::ByteView{}).decoder, nullptr);
}

}  // namespace
