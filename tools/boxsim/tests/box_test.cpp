// The box interpreter driven in-process: answer formats at the offsets the client reads,
// the chip table, flash behaviour, image files, faults and the speed rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "box.h"
#include "support/test_home.h"

namespace {

using boxsim::Answer;
using boxsim::Box;
using boxsim::BoxConfig;

constexpr uint32_t kSpeed = 57600;

// A failed boxInit is recorded as a non-fatal failure carrying its error text, and the box is
// still returned, so the test goes on with whatever state boxInit left.
Box makeBox(const BoxConfig& config = BoxConfig{}) {
  Box box;
  std::string err;
  EXPECT_TRUE(boxsim::boxInit(&box, config, &err)) << err;
  return box;
}

// Every in-process command is sent at kSpeed, the rate a default box answers at. bytes() joins the
// answer's bursts into one string, so these comparisons ignore splitting and delays.
std::string serve(Box& box, const std::string& line) {
  return boxsim::boxServe(&box, line, kSpeed).bytes();
}

// The client's view: text up to two characters before the first "?".
std::string textBeforePrompt(const std::string& answer) {
  // Example: for "bits\r\n16\r\n?" the '?' is at 10, so the text is substr(0, 8) = "bits\r\n16".
  // The q < 2 check keeps q - 2 from wrapping, and no '?' gives an empty string.
  size_t q = answer.find('?');
  return q == std::string::npos || q < 2 ? std::string() : answer.substr(0, q - 2);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the box sends upper case only
}

// Decodes a text read answer the way the client does: line i at 28 + 34 i.
std::vector<uint8_t> decodeTextBlock(const std::string& answer) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < 16; ++i)
    for (size_t j = 0; j < 16; ++j) {
      size_t at = 28 + 34 * i + 2 * j;
      int hi = hexValue(answer.at(at)), lo = hexValue(answer.at(at + 1));
      EXPECT_GE(hi, 0);
      EXPECT_GE(lo, 0);
      out.push_back(uint8_t(hi * 16 + lo));
    }
  return out;
}

std::vector<uint8_t> readText(Box& box, uint32_t address) {
  char cmd[32];
  // The low 24 bits of the address become three two-digit bytes, high first. For example, 0x030500
  // becomes "read 03 05 00".
  std::snprintf(cmd, sizeof cmd, "read %02x %02x %02x", address >> 16 & 255, address >> 8 & 255,
                address & 255);
  std::string a = serve(box, cmd);
  // 573 = 28 header characters + 16 lines of 34 + 1 prompt. The 13-character echo is followed by
  // "\r\n" at 13, and characters 15..27 are not checked here.
  EXPECT_EQ(a.size(), 573u) << cmd;
  // Returning empty on a wrong size keeps decodeTextBlock from indexing past the end.
  if (a.size() != 573) return {};
  EXPECT_EQ(a[572], '?');
  EXPECT_EQ(a.substr(13, 2), "\r\n");
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(a.substr(28 + 34 * i + 32, 2), "\r\n");
  return decodeTextBlock(a);
}

// The data length is not checked, so tests can build deliberately short lines, such as 127 bytes
// instead of a 128-byte half block.
std::string writeLine(const char* cmd, uint32_t address, const std::vector<uint8_t>& data) {
  char head[32];
  std::snprintf(head, sizeof head, "%s %02x %02x %02x", cmd, address >> 16 & 255,
                address >> 8 & 255, address & 255);
  std::string line = head;
  for (uint8_t b : data) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", b);
    line += hex;
  }
  return line;
}

std::vector<uint8_t> pattern(uint8_t seed) {
  std::vector<uint8_t> v(128);
  // The values wrap modulo 256. For example, seed 0x5A gives 0x5A, 0x61, 0x68 and so on.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

TEST(BoxAnswers, FixedFormatsAtTheClientsOffsets) {
  BoxConfig config;
  config.bits = 16;
  config.revision = 1;
  config.serial = 0xBEEF;
  Box box = makeBox(config);
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"led green", "led green\r\n?"},
      {"led red", "led red\r\n?"},
      {"LED OFF", "LED OFF\r\n?"},
      {"version", "version\r\nStevanox CardBox 7.02\r\n?"},
      {"model", "model\r\nCard box, rev. 1\r\n?"},
      {"bits", "bits\r\n16\r\n?"},
      {"rep 00 00 02", "rep 00 00 02BEEF Stevanox firmware: 7.02\r\n?"},
      {"cd", "CD\r\nPresent\r\n?"},
      {"id2", "id220E200\r\n?"},
      {"id4", "id4FFFFFF\r\n?"},
      {"sdp off", "sdp off\r\n?"},
      {"erase40", "erase40\r\nErase ok\r\n?"},
      {"frobnicate 1", "frobnicate 1\r\nUnknown command\r\n?"},
      {"led blue", "led blue\r\nBad arguments\r\n?"},
      {"read 00 zz 00", "read 00 zz 00\r\nBad arguments\r\n?"},
      {"", "\r\n?"},
  };
  // Each answer is the echoed command, then "\r\n" and body lines, then "?". "cd" echoes as "CD",
  // and the id and rep answers put their data straight after the echo.
  for (const Case& c : cases) EXPECT_EQ(serve(box, c.command), c.answer) << c.command;
  // "LED OFF" is the last accepted led command, because "led blue" is refused with Bad arguments
  // and leaves the state alone. So upper-case input still sets the state "off".
  EXPECT_EQ(box.led, "off");

  // Offsets the client reads.
  EXPECT_EQ(textBeforePrompt(serve(box, "version")).substr(9), "Stevanox CardBox 7.02");
  // The text starts after "version\r\n" (9 characters), and the firmware number is 17 characters
  // into it.
  EXPECT_EQ(serve(box, "version").substr(9 + 17, 1), "7");  // firmware number
  std::string model = serve(box, "model");
  // "model\r\n" (7 characters) plus "Card box, rev. " (15 characters) puts the revision digit at
  // 22.
  EXPECT_EQ(model[22], '1');
  EXPECT_EQ(textBeforePrompt(model).substr(22), "1");
  // The bus width follows "bits\r\n", at offsets 6 and 7.
  EXPECT_EQ(serve(box, "bits").substr(6, 2), "16");
  std::string rep = textBeforePrompt(serve(box, "rep 00 00 02"));
  // The serial follows the 12-character echo directly, and the firmware digit sits 24 characters
  // after the serial starts.
  EXPECT_EQ(rep.substr(12, 4), "BEEF");
  EXPECT_EQ(rep.substr(12 + 24, 1), "7");
}

TEST(BoxAnswers, DetectionLinesAndNoCard) {
  BoxConfig config;
  // Each "|" in detect starts a new answer line, and a line's leading space is kept.
  config.detect = "Present| PCMCIA";
  Box box = makeBox(config);
  std::string cd = serve(box, "cd");
  EXPECT_EQ(cd, "CD\r\nPresent\r\n PCMCIA\r\n?");
  EXPECT_EQ(textBeforePrompt(cd).substr(4), "Present\r\n PCMCIA");

  // Without a card, cd reports Not Present, every id answer is FFFFFF, reads are all 0xFF and
  // erase fails.
  config.card = false;
  Box empty = makeBox(config);
  EXPECT_EQ(serve(empty, "cd"), "CD\r\nNot Present\r\n?");
  EXPECT_EQ(serve(empty, "id2"), "id2FFFFFF\r\n?");
  for (uint8_t b : readText(empty, 0)) ASSERT_EQ(b, 0xFF);
  EXPECT_EQ(serve(empty, "erase40"), "erase40\r\nErase failed\r\n?");
}

TEST(BoxAnswers, MemoryDumpIsSixteenHexLines) {
  Box box = makeBox();
  std::string a = serve(box, "rep 00 00 00");
  // 12 echo characters + "\r\n" + 16 lines of 34 + the prompt = 559 bytes.
  ASSERT_EQ(a.size(), 12u + 2 + 16 * 34 + 1);
  EXPECT_EQ(a.substr(0, 14), "rep 00 00 00\r\n");
  EXPECT_EQ(a.substr(14, 8), "02081234");  // revision, bus width, serial
  EXPECT_EQ(a.back(), '?');
}

TEST(BoxReads, TextAndBinaryBlocksCarryTheSameBytes) {
  BoxConfig config;
  config.bits = 16;
  Box box = makeBox(config);
  std::vector<uint8_t> content(256);
  for (size_t i = 0; i < 256; ++i) content[i] = uint8_t(255 - i);
  content[7] = '?';  // a prompt character inside the data must not matter
  // Two half-block writes, at 0x030500 and 0x030580, fill the 256-byte block read back at
  // 0x030500. The block starts erased, so the written bytes land unchanged.
  for (uint32_t half : {0u, 128u}) {
    std::vector<uint8_t> part(content.begin() + half, content.begin() + half + 128);
    serve(box, writeLine("ws40", 0x030500 + half, part));
  }
  EXPECT_EQ(readText(box, 0x030500), content);

  std::string text = serve(box, "read 03 05 00");
  // The echoed address occupies offsets 5..12 of a text read.
  EXPECT_EQ(text.substr(5, 8), "03 05 00");
  EXPECT_NE(text.substr(28, 32).find("FE"), std::string::npos);  // upper-case digits

  for (const char* cmd : {"binread 03 05 00", "b16read 03 05 00"}) {
    std::string bin = serve(box, cmd);
    // 275 = 16 echo characters + 256 raw bytes + 3 trailing characters, the last being '?'. The
    // raw bytes occupy 16..271.
    ASSERT_EQ(bin.size(), 275u) << cmd;
    EXPECT_EQ(bin.substr(0, 16), cmd);
    EXPECT_EQ(bin.substr(8, 8), "03 05 00");
    EXPECT_EQ(std::vector<uint8_t>(bin.begin() + 16, bin.begin() + 272), content);
    EXPECT_EQ(bin[274], '?');
  }
}

TEST(BoxReads, BinaryCommandsNeedTheirBox) {
  BoxConfig config;
  config.revision = 1;
  Box box = makeBox(config);
  // With revision 1 both binary reads are unknown commands, while the default-revision box in the
  // test above answers both.
  EXPECT_EQ(serve(box, "binread 00 00 00"), "binread 00 00 00\r\nUnknown command\r\n?");
  EXPECT_EQ(serve(box, "b16read 00 00 00"), "b16read 00 00 00\r\nUnknown command\r\n?");
}

TEST(BoxChips, EveryRowAnswersOnItsOwnCommandOnly) {
  size_t count = 0;
  const boxsim::ChipRow* rows = boxsim::chipRows(&count);
  // The table holds 63 rows, and each is tried with and without alternate.
  ASSERT_EQ(count, 63u);
  for (size_t r = 0; r < count; ++r) {
    for (bool alternate : {false, true}) {
      BoxConfig config;
      char chip[32];
      std::snprintf(chip, sizeof chip, "%04X/%s", rows[r].code, rows[r].family);
      config.chip = chip;
      config.alternate = alternate;
      config.sector0 = 0x01;
      Box box = makeBox(config);
      // Looking up "CODE/family" must land on exactly this row, so each code and family pair
      // identifies one row.
      ASSERT_EQ(box.chip, &rows[r]) << chip;
      int reporting = boxsim::reportingCommand(rows[r], alternate);
      for (int n = 0; n <= 6; ++n) {
        std::string cmd = "id" + std::to_string(n);
        char expect[16];
        // sector0 supplies the last two hex digits of the reporting answer. For example, code
        // 0x01A4 on id2 gives "id201A401", and every other id command answers FFFFFF.
        if (n == reporting)
          std::snprintf(expect, sizeof expect, "%s%04X01", cmd.c_str(), rows[r].code);
        else
          std::snprintf(expect, sizeof expect, "%sFFFFFF", cmd.c_str());
        EXPECT_EQ(textBeforePrompt(serve(box, cmd)), expect) << chip << " alt " << alternate;
      }
    }
  }
}

TEST(BoxChips, ChipNamesFamiliesAndCodes) {
  struct Case {
    const char* what;
    const char* name;
    bool alternate;
    const char* reportingCommand;
  } cases[] = {
      {"29F040", "SGS M29F040B", false, "id2"},
      {"Am29F040B", "AMD Am29F040B", false, "id2"},
      {"amd am29f040b", "AMD Am29F040B", true, "id4"},
      {"01A4", "AMD Am29F040B", false, "id2"},
      {"1F22", "Atmel AT49F008", false, "id2"},
      {"1F22/29F800", "Atmel AT49F008A", true, "id6"},
      {"sram", "SRAM", false, "id0"},
      {"SnS1", "Scan 'n Sew 1", false, "id0"},
      {"28F010", "Intel 28F010", false, "id3"},
      {"28F004", "Intel E28F004", true, "id1"},  // one list only: alternate changes nothing
  };
  // A chip can be named by part, by name in any case, by code alone, or by code/family. alternate
  // can move the reporting command, for example from id2 to id4 for the AMD part.
  for (const Case& c : cases) {
    BoxConfig config;
    config.chip = c.what;
    config.alternate = c.alternate;
    Box box = makeBox(config);
    ASSERT_NE(box.chip, nullptr) << c.what;
    EXPECT_STREQ(box.chip->name, c.name);
    std::string a = serve(box, c.reportingCommand);
    // Offset 3 is just past "idN", where the chip code starts.
    EXPECT_NE(a.substr(3, 4), "FFFF") << c.what;
  }
  Box box;
  std::string err;
  BoxConfig bad;
  bad.chip = "29Z999";
  // An unknown chip makes boxInit fail, and the error names the chip.
  EXPECT_FALSE(boxsim::boxInit(&box, bad, &err));
  EXPECT_NE(err.find("29Z999"), std::string::npos);
}

TEST(BoxFlash, WritesClearBitsEraseSetsThemAndWrongCommandsChangeNothing) {
  Box box = makeBox();
  std::vector<uint8_t> a = pattern(0x5A), b(128, 0x0F);
  // A write answers with its echo and "\r\n?" and has no body line.
  EXPECT_EQ(serve(box, writeLine("ws40", 0x010080, a)), writeLine("ws40", 0x010080, a) + "\r\n?");
  // A read at 0x010000 covers 0x010000..0x0100FF, so its first half is still erased and its second
  // half holds a.
  std::vector<uint8_t> block = readText(box, 0x010000);
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(block[i], 0xFF);
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(block[128 + i], a[i]);

  serve(box, writeLine("ws40", 0x010080, b));
  block = readText(box, 0x010000);
  // A write only clears bits: the new byte is old AND data. For example, 0x5A AND 0x0F = 0x0A.
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(block[128 + i], a[i] & 0x0F) << i;

  // Commands of another chip's algorithm: answered, but the chip is unchanged.
  serve(box, writeLine("xs40", 0x020000, b));
  // For the default chip, xs40 and ws4h belong to other algorithms. Both are answered but counted
  // in writesRejected, and xrase40 reports a failed erase without touching the data.
  serve(box, writeLine("ws4h", 0x020000, b));
  EXPECT_EQ(readText(box, 0x020000)[0], 0xFF);
  EXPECT_EQ(box.counters.writesRejected, 2u);
  EXPECT_EQ(serve(box, "xrase40"), "xrase40\r\nErase failed\r\n?");
  EXPECT_EQ(readText(box, 0x010000)[128], a[0] & 0x0F);

  // erase40 returns the block to 0xFF.
  EXPECT_EQ(serve(box, "erase40"), "erase40\r\nErase ok\r\n?");
  for (uint8_t v : readText(box, 0x010000)) ASSERT_EQ(v, 0xFF);

  // Malformed write lines are refused as a whole.
  std::string shortLine = writeLine("ws40", 0, std::vector<uint8_t>(127, 0));
  EXPECT_EQ(serve(box, shortLine), shortLine + "\r\nBad arguments\r\n?");
  std::string badDigit = writeLine("ws40", 0, std::vector<uint8_t>(128, 0));
  badDigit[badDigit.size() - 1] = 'g';
  serve(box, badDigit);
  EXPECT_EQ(readText(box, 0)[127], 0xFF);
}

TEST(BoxFlash, AlternateSetAndMemoryCards) {
  BoxConfig config;
  config.alternate = true;
  Box alt = makeBox(config);
  // With the alternate set, ws40 is ignored while xs40 writes and xrase40 erases.
  serve(alt, writeLine("ws40", 0, std::vector<uint8_t>(128, 0)));
  EXPECT_EQ(readText(alt, 0)[0], 0xFF);
  serve(alt, writeLine("xs40", 0, std::vector<uint8_t>(128, 0x12)));
  EXPECT_EQ(readText(alt, 0)[0], 0x12);
  EXPECT_EQ(serve(alt, "xrase40"), "xrase40\r\nErase ok\r\n?");

  // SRAM and 29C0x0 pages: a write replaces the old bytes.
  for (const char* chip : {"sram", "29C020"}) {
    BoxConfig c;
    c.chip = chip;
    Box box = makeBox(c);
    // Writing 0x0F and then 0xF0 reads back 0xF0, not 0x00. So on these chips a write replaces
    // bytes instead of ANDing them.
    const char* cmd = std::string(chip) == "sram" ? "wssd" : "wsc4";
    serve(box, writeLine(cmd, 0x100, std::vector<uint8_t>(128, 0x0F)));
    serve(box, writeLine(cmd, 0x100, std::vector<uint8_t>(128, 0xF0)));
    EXPECT_EQ(readText(box, 0x100)[0], 0xF0) << chip;
  }
  BoxConfig sram;
  sram.chip = "sram";
  Box box = makeBox(sram);
  // SRAM has no erase, so erase40 reports failure.
  EXPECT_EQ(serve(box, "erase40"), "erase40\r\nErase failed\r\n?");
}

TEST(BoxFlash, SmallChipsMirrorAndTheAreaBelowA28F010IsReadOnly) {
  BoxConfig config;
  config.chip = "28F020";
  Box box = makeBox(config);
  serve(box, writeLine("ws10", 0x000000, pattern(1)));
  // A 256 KB chip repeats every 0x40000 bytes of the address space.
  EXPECT_EQ(readText(box, 0x040000), readText(box, 0x000000));  // 256 KB chip
  EXPECT_EQ(readText(box, 0x0C0000), readText(box, 0x000000));

  config.chip = "28F010";
  Box old = makeBox(config);
  // A 28F010 card space is 0xA0000 bytes with the chip at 0x080000. Below it, writes are ignored
  // and reads stay 0xFF, and 0x0A0000 mirrors 0x080000 at a 0x20000 step.
  EXPECT_EQ(old.card.bytes.size(), 0xA0000u);
  serve(old, writeLine("ws10", 0x000000, pattern(2)));  // below the chip: ignored
  EXPECT_EQ(readText(old, 0)[0], 0xFF);
  serve(old, writeLine("ws10", 0x080000, pattern(3)));
  EXPECT_EQ(readText(old, 0x080000)[0], pattern(3)[0]);
  EXPECT_EQ(readText(old, 0x0A0000), readText(old, 0x080000));

  // An unknown chip is sized by the client through these mirrors.
  BoxConfig unknown;
  unknown.chip = "unknown";
  unknown.size = 0x40000;
  // With no chip row, every id command answers FFFFFF, but writes still work. A mirror at 0x40000
  // and none at 0x20000 reveal the 0x40000 size.
  Box sized = makeBox(unknown);
  EXPECT_EQ(sized.chip, nullptr);
  for (int n = 0; n <= 6; ++n)
    EXPECT_EQ(serve(sized, "id" + std::to_string(n)).substr(3, 6), "FFFFFF");
  serve(sized, writeLine("ws40", 0, pattern(4)));
  EXPECT_EQ(readText(sized, 0x040000), readText(sized, 0));
  EXPECT_NE(readText(sized, 0x020000), readText(sized, 0));
}

TEST(BoxImage, LoadsAndSavesTheCardSpace) {
  std::string image = svxtest::testHome() + "/in.bin";
  std::string saved = svxtest::testHome() + "/out.bin";
  {
    std::ofstream f(image, std::ios::binary);
    // The image is 1000 bytes, and byte i holds i % 251.
    for (int i = 0; i < 1000; ++i) f.put(char(i % 251));
  }
  BoxConfig config;
  config.imagePath = image;
  Box box = makeBox(config);
  std::vector<uint8_t> block = readText(box, 0x000300);
  // The block at 0x300 (768) starts with 768 % 251 = 15. Its index 232 is file offset 1000, past
  // the end of the file.
  EXPECT_EQ(block[0], 768 % 251);
  EXPECT_EQ(block[1000 - 768], 0xFF);  // past the file: erased

  serve(box, writeLine("ws40", 0x070000, std::vector<uint8_t>(128, 0x42)));
  std::string err;
  ASSERT_TRUE(boxsim::cardSave(box.card, saved, &err)) << err;
  std::ifstream in(saved, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // The whole card space is saved (0x80000 bytes), whatever the size of the loaded image. 0x070080
  // lies just past the 128 written bytes.
  ASSERT_EQ(bytes.size(), 0x80000u);
  EXPECT_EQ(uint8_t(bytes[999]), 999 % 251);
  EXPECT_EQ(uint8_t(bytes[0x070000]), 0x42);
  EXPECT_EQ(uint8_t(bytes[0x070080]), 0xFF);

  // A file larger than the card, or none at all, is refused.
  config.chip = "29C010";
  config.imagePath = saved;
  Box small;
  // The saved 0x80000-byte file does not fit a 29C010 card, so init fails with "larger" in the
  // error. A missing image fails too, and saving into a nonexistent directory fails.
  EXPECT_FALSE(boxsim::boxInit(&small, config, &err));
  EXPECT_NE(err.find("larger"), std::string::npos);
  config.imagePath = svxtest::testHome() + "/missing.bin";
  EXPECT_FALSE(boxsim::boxInit(&small, config, &err));
  EXPECT_FALSE(boxsim::cardSave(box.card, svxtest::testHome() + "/no/such/dir/x.bin", &err));
}

TEST(BoxSpeed, SilentAtAnyOtherRate) {
  Box box = makeBox();
  // A default box answers only at 57600. Both 115200 and 0 produce no bursts and are each counted
  // in silentWrongSpeed.
  EXPECT_TRUE(boxsim::boxServe(&box, "version", 115200).bursts.empty());
  EXPECT_TRUE(boxsim::boxServe(&box, "version", 0).bursts.empty());
  EXPECT_FALSE(boxsim::boxServe(&box, "version", 57600).bursts.empty());
  EXPECT_EQ(box.counters.silentWrongSpeed, 2u);

  BoxConfig any;
  // speed 0 in the config means the box answers at any rate.
  any.speed = 0;
  Box lenient = makeBox(any);
  EXPECT_EQ(boxsim::boxServe(&lenient, "led off", 921600).bytes(), "led off\r\n?");
}

std::vector<Answer> runScript(const BoxConfig& config) {
  Box box = makeBox(config);
  std::vector<Answer> out;
  const char* script[] = {"led green", "version", "id2", "read 00 00 00", "erase40",
                          "binread 00 01 00", "led off"};
  // 20 rounds of 7 commands give 140 answers. Each call builds a fresh box from the config, so the
  // same seed replays the same fault draws.
  for (int round = 0; round < 20; ++round)
    for (const char* line : script) out.push_back(boxsim::boxServe(&box, line, kSpeed));
  return out;
}

// The two runs match only when every burst's bytes and delay match, so any difference in
// splitting, garbling, dropping or pauses shows up.
bool sameAnswers(const std::vector<Answer>& a, const std::vector<Answer>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].bursts.size() != b[i].bursts.size()) return false;
    for (size_t j = 0; j < a[i].bursts.size(); ++j)
      if (a[i].bursts[j].bytes != b[i].bursts[j].bytes ||
          a[i].bursts[j].delayMs != b[i].bursts[j].delayMs)
        return false;
  }
  return true;
}

TEST(BoxFaults, ASeedReplaysTheSameFaults) {
  BoxConfig clean;
  // The fault-free run supplies the intended bytes for each of the 140 answers.
  std::vector<Answer> reference = runScript(clean);

  BoxConfig config;
  std::string err;
  ASSERT_TRUE(boxsim::parseFaults("split=0.5,garble=0.2,drop=0.1,slow=1", &config.faults, &err));
  config.seed = 42;
  config.slowEraseMs = 1500;
  config.burstPauseMs = 7;
  std::vector<Answer> first = runScript(config), second = runScript(config);
  EXPECT_TRUE(sameAnswers(first, second));
  config.seed = 43;
  EXPECT_FALSE(sameAnswers(first, runScript(config)));

  int split = 0, garbled = 0, dropped = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    const Answer& got = first[i];
    const std::string want = reference[i].bytes();
    if (got.bursts.empty()) {
      ++dropped;
      continue;
    }
    std::string bytes = got.bytes();
    // A surviving answer keeps its length, differs in at most one byte, and that byte lies inside
    // the echo, before the first '\r'.
    ASSERT_EQ(bytes.size(), want.size());
    size_t diffs = 0;
    for (size_t k = 0; k < bytes.size(); ++k)
      if (bytes[k] != want[k]) {
        ++diffs;
        EXPECT_LT(k, want.find('\r')) << "only the echo is garbled";
      }
    EXPECT_LE(diffs, 1u);
    garbled += diffs ? 1 : 0;
    if (got.bursts.size() > 1) {
      ++split;
      EXPECT_LE(got.bursts.size(), 4u);
      // A split answer has at most 4 bursts, and each burst after the first waits burstPauseMs,
      // here 7.
      for (size_t j = 1; j < got.bursts.size(); ++j) EXPECT_EQ(got.bursts[j].delayMs, 7u);
    }
    bool erase = want.rfind("erase40", 0) == 0;
    // slow=1 delays the first burst of every erase40 answer by slowEraseMs (1500). Every other
    // answer starts at once.
    EXPECT_EQ(got.bursts[0].delayMs, erase ? 1500u : 0u);
  }
  // These are lower bounds only. With the seed fixed, the counts come out the same on every run.
  EXPECT_GT(split, 20);
  EXPECT_GT(garbled, 5);
  EXPECT_GT(dropped, 3);
}

TEST(BoxFaults, DroppedAnswersStillCarryOutTheCommand) {
  BoxConfig config;
  config.faults.drop = 1;
  Box box = makeBox(config);
  EXPECT_TRUE(boxsim::boxServe(&box, writeLine("ws40", 0, std::vector<uint8_t>(128, 0x33)), kSpeed)
                  .bursts.empty());
  // drop=1 suppresses every answer, yet the write still reaches the card and the drop is counted.
  EXPECT_EQ(box.card.bytes[0], 0x33);
  EXPECT_EQ(box.counters.dropped, 1u);
}

TEST(BoxOptions, ParsesAndRefuses) {
  std::vector<std::string> good = {"boxsim", "--chip", "28F010", "--alt", "--size", "256K",
                                   "--revision", "1", "--bits", "16", "--no-card", "--detect",
                                   " PCMCIA", "--speed", "any", "--serial", "abcd", "--sector0",
                                   "01", "--faults", "split=0.25,drop", "--seed", "9",
                                   "--erase-ms", "50", "--image", "a.bin", "--save", "b.bin",
                                   "--silent", "--garbage"};
  std::vector<char*> argv;
  for (std::string& s : good) argv.push_back(s.data());
  BoxConfig config;
  bool help = true;
  std::string err;
  // argv[0] is skipped, and help is cleared when no help option is given.
  ASSERT_TRUE(boxsim::parseOptions(int(argv.size()), argv.data(), &config, &help, &err)) << err;
  EXPECT_FALSE(help);
  EXPECT_EQ(config.chip, "28F010");
  EXPECT_TRUE(config.alternate);
  // "256K" means 0x40000, "any" sets speed 0, the serial is read as hex, and a bare fault name
  // such as "drop" means 1.0.
  EXPECT_EQ(config.size, 0x40000u);
  EXPECT_EQ(config.revision, 1);
  EXPECT_EQ(config.bits, 16);
  EXPECT_FALSE(config.card);
  EXPECT_EQ(config.detect, " PCMCIA");
  EXPECT_EQ(config.speed, 0u);
  EXPECT_EQ(config.serial, 0xABCD);
  EXPECT_EQ(config.sector0, 1);
  EXPECT_EQ(config.faults.split, 0.25);
  EXPECT_EQ(config.faults.drop, 1.0);
  EXPECT_EQ(config.seed, 9u);
  EXPECT_EQ(config.eraseMs, 50u);
  EXPECT_EQ(config.imagePath, "a.bin");
  EXPECT_EQ(config.savePath, "b.bin");
  EXPECT_TRUE(config.silent);
  EXPECT_TRUE(config.garbage);

  // The refused cases are: a width other than those accepted, a non-numeric speed, an unknown
  // fault, a rate above 1, a serial over four hex digits (0x12345 does not fit 16 bits), a missing
  // value, an unknown option and a negative size.
  const std::vector<std::vector<std::string>> bad = {
      {"boxsim", "--bits", "12"},      {"boxsim", "--speed", "fast"},
      {"boxsim", "--faults", "melt"},  {"boxsim", "--faults", "drop=2"},
      {"boxsim", "--serial", "12345"}, {"boxsim", "--chip"},
      {"boxsim", "--frobnicate"},      {"boxsim", "--size", "-1"},
  };
  // args is taken by value because data() needs non-const strings for argv.
  for (std::vector<std::string> args : bad) {
    std::vector<char*> v;
    for (std::string& s : args) v.push_back(s.data());
    BoxConfig c;
    err.clear();
    EXPECT_FALSE(boxsim::parseOptions(int(v.size()), v.data(), &c, &help, &err)) << args[1];
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
