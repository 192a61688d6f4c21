// Card writing, erasing and reading end to end: the card dialog run by the batch presenter,
// the communication thread, and the box emulator with its card.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/card_builders.h"
#include "support/link_fixtures.h"
#include "cardops/cardops.h"
#include "cards/live_buffers.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "../../../quib/src/area.h"
#include "support/batch_record.h"

using namespace svx::link;

namespace {

using Bytes = std::vector<uint8_t>;

struct Data {
  HQUIB h = quibOpenUnique("cardops_box_test");
  ~Data() { quibClose(h); }
};

using svxtest::record;

std::string home(const std::string& name) { return svxtest::testHome() + "/" + name; }

// Blocks in use in the shared heap (queues, collections, message blocks).
uint32_t sharedBlocksInUse() {
  quib::HeapStats stats{};
  if (!quib::acquire()) return 0;
  quib::heapCheck(&stats);
  quib::release();
  return stats.liveBlocks;
}

// The count once it has held still for 200 ms (the link thread makes its queues as it starts).
uint32_t steadyBlocksInUse() {
  uint32_t last = sharedBlocksInUse();
  for (int same = 0, i = 0; same < 4 && i < 100; ++i) {
    plat::sleepMs(50);
    const uint32_t now = sharedBlocksInUse();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

// The count once answers still in flight have been taken and freed: at most `expected`, or what
// is left after 3 s.
uint32_t blocksInUseSettlingTo(uint32_t expected) {
  uint32_t now = sharedBlocksInUse();
  for (int i = 0; i < 60 && now > expected; ++i) {
    plat::sleepMs(50);
    now = sharedBlocksInUse();
  }
  return now;
}

// The emulator with the link open on it; the card is saved to `saved` when it ends.
struct Box {
  explicit Box(std::vector<std::string> args, const std::string& save) : sim(withSave(std::move(args), save)) {
    linktest::mapCom(3, sim.path);
    plat::profileWriteString("Options", "BaudRate", nullptr, plat::kSettingsFile);
    // Whole lines at once: the pauses between pieces of a line would only make the tests slow.
    linked = !sim.path.empty() && linktest::startLink("Com3", "RS232", 4096);
  }
  ~Box() { linktest::quitLink(); }
  static std::vector<std::string> withSave(std::vector<std::string> a, const std::string& save) {
    if (!save.empty()) {
      a.push_back("--save");
      a.push_back(save);
    }
    return a;
  }
  // How many commands the box was sent with this first word (its log has one line each).
  long count(const std::string& command) const {
    std::istringstream log(sim.log());
    long n = 0;
    for (std::string line; std::getline(log, line);) {
      size_t tab = line.find('\t');
      if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
      std::string text = line.substr(tab + 1);
      n += text.compare(0, command.size(), command) == 0 &&
           (text.size() == command.size() || text[command.size()] == ' ' || text[command.size()] == '\t');
    }
    return n;
  }
  linktest::Boxsim sim;
  bool linked = false;
};

constexpr const char* kUntilDone = "wait \"isempty(_Status)\" 600000\n";

int32_t runCardDialog(HQUIB data, std::string script) {
  script += kUntilDone;
  frmUseBatchPresenter(script.c_str(), std::getenv("CARDOPS_ECHO") ? 1 : 0);
  frmBatchClearRecord();
  return frmDoDialog(0, "SvxRes|CardBox", 0, data);
}

void setList(HQUIB data, const std::vector<std::string>& paths) {
  HTABLE t = tableCreate(1, 0);
  for (const std::string& p : paths) tableSetRow(t, TABLE_ROW_APPEND, p.c_str(), uint32_t(p.size() + 1));
  quibSetTable(data, "PESTable", t);
  tableDestroy(t);
}

// An image with data, blank half-blocks between them, a blank region and a part region.
Bytes testImage(uint32_t size) {
  Bytes b(size, 0xFF);
  for (uint32_t a = 0; a < 0x10000; ++a) b[a] = uint8_t(a * 7 + (a >> 8));
  for (uint32_t a = 0x0400; a < 0x0480; ++a) b[a] = 0xFF;  // a blank first half
  for (uint32_t a = 0x2080; a < 0x2100; ++a) b[a] = 0xFF;  // a blank second half
  for (uint32_t a = 0x20000; a < 0x20000 + 0x1234 && a < size; ++a) b[a] = uint8_t(a ^ 0x5A);
  // Card pointers at 0x001000 declare where the data end (0x021234), so reading goes on
  // through the blank region 1 and stops 33 blank blocks after that.
  const uint8_t pointers[9] = {0x34, 0x12, 0x42, 0, 0, 0x40, 0, 0, 0x40};
  std::memcpy(b.data() + 0x1000, pointers, sizeof pointers);
  return b;
}

// Half-block lines a write of n bytes must send at the least: every half-block that is not
// blank and the last block of each row.
long expectedLines(const Bytes& image, uint32_t n) {
  long lines = 0;
  for (uint32_t region = 0; region * 0x10000 < n; ++region) {
    uint32_t blocks = (region + 1) * 0x10000 <= n ? 256 : (n / 256) % 256 + 1;
    for (uint32_t half : {0u, 0x80u})
      for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t at = region << 16 | b << 8 | half;
        bool blank = true;
        for (uint32_t i = 0; i < 128 && blank; ++i) blank = at + i >= image.size() || image[at + i] == 0xFF;
        lines += !blank || b == blocks - 1;
      }
  }
  return lines;
}

bool boxAvailable() { return std::filesystem::exists(linktest::boxsimProgram()); }

// Reads the card with debug on, so the image read is kept as card.tmp.
Bytes readCard(HQUIB data, const std::string& dir) {
  std::filesystem::create_directories(dir);
  quibSetString(data, "ReadDirectory", dir.c_str());
  quibSetNumeric(data, "Debug", 1);
  runCardDialog(data, "[SvxRes|CardBox]\npress ReadCard\n");
  return cardtest::ReadFile(dir + "/card.tmp");
}

struct BusCase {
  const char* revision;
  const char* bits;
  const char* readCommand;
};

TEST(CardBox, DumpWrittenAndReadBackAtEveryRevisionAndBusWidth) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  const BusCase cases[] = {{"1", "8", "read"}, {"2", "8", "binread"}, {"2", "16", "b16read"}};
  const uint32_t n = 0x21234;
  const Bytes image = testImage(n);
  cardtest::WriteFile(home("dump.crd"), image);
  uint32_t blocksBefore = 0;
  for (const BusCase& c : cases) {
    SCOPED_TRACE(std::string("revision ") + c.revision + ", " + c.bits + " bit");
    const std::string saved = home(std::string("card") + c.revision + c.bits + ".bin");
    Bytes readBack;
    {
      Box box({"--chip", "29F040", "--revision", c.revision, "--bits", c.bits}, saved);
      ASSERT_TRUE(box.linked);
      Data data;
      if (!blocksBefore) blocksBefore = steadyBlocksInUse();  // queues and the data collection exist now
      setList(data.h, {home("dump.crd")});
      EXPECT_EQ(runCardDialog(data.h, "[SvxRes|CardBox]\npress DumpCard\n"), 1032) << record();
      EXPECT_NE(record().find("The card work has been completed."), std::string::npos) << record();
      EXPECT_EQ(box.count("ws40"), expectedLines(image, n)) << box.sim.log();
      EXPECT_EQ(box.count("erase40"), 1);
      EXPECT_EQ(quibGetType(data.h, "_pCardData_"), 0u);
      readBack = readCard(data.h, home(std::string("read") + c.revision + c.bits));
      EXPECT_GT(box.count(c.readCommand), 256) << box.sim.log();
      EXPECT_LT(box.count(c.readCommand), 2048);  // stops 33 blank blocks past the data
      EXPECT_FALSE(CmdTableExists(data.h));
      quibSetItem(data.h, "PESTable", nullptr, 0);
      // Every answer taken was freed: a write and a read leave the shared heap as they found it.
      EXPECT_EQ(blocksInUseSettlingTo(blocksBefore), blocksBefore);
    }
    const Bytes card = cardtest::ReadFile(saved);
    ASSERT_EQ(card.size(), 0x80000u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), card.begin()));
    EXPECT_TRUE(std::all_of(card.begin() + n, card.end(), [](uint8_t b) { return b == 0xFF; }));
    ASSERT_GE(readBack.size(), size_t(n));
    EXPECT_TRUE(std::equal(readBack.begin(), readBack.end(), card.begin()));
  }
  EXPECT_EQ(LiveBufferCount(), 0u);
}

TEST(CardBox, FaultsOnTheLineStillGiveTheExactCard) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  const uint32_t n = 0x21234;
  const Bytes image = testImage(n);
  cardtest::WriteFile(home("dump.crd"), image);
  const std::string saved = home("faulty.bin");
  Bytes readBack;
  {
    Box box({"--chip", "29F040", "--seed", "7", "--faults", "split=0.3,garble=0.05,drop=0.004", "--burst-pause-ms",
             "5"},
            saved);
    ASSERT_TRUE(box.linked);
    Data data;
    setList(data.h, {home("dump.crd")});
    // Identification may meet a fault too (the check then fails and runs again), and a lost
    // erase answer fails the write after the link's erase wait; the person would try again.
    int32_t r = 0;
    for (int attempt = 0; attempt < 4 && (r != 1032 || quibGetNumeric(data.h, "_CardFailed_")); ++attempt) {
      quibSetNumeric(data.h, "_CardFailed_", 0);
      r = runCardDialog(data.h, "[SvxRes|CardBox]\npress DumpCard\n");
    }
    EXPECT_EQ(r, 1032) << record();
    EXPECT_GE(box.count("ws40"), expectedLines(image, n));
    for (int attempt = 0; attempt < 4 && readBack.empty(); ++attempt) readBack = readCard(data.h, home("readfaulty"));
    std::string log = box.sim.log();
    EXPECT_NE(log.find("garbled"), std::string::npos);
  }
  const Bytes card = cardtest::ReadFile(saved);
  ASSERT_EQ(card.size(), 0x80000u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), card.begin()));
  ASSERT_GE(readBack.size(), size_t(n));
  EXPECT_TRUE(std::equal(readBack.begin(), readBack.end(), card.begin()));
}

TEST(CardBox, CancelDuringWritesStillSendsLedOff) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  const Bytes image = testImage(0x80000);
  cardtest::WriteFile(home("full.crd"), image);
  // Every answer in bursts 5 ms apart, so the writes outlast the pause before Cancel on a fast
  // machine too.
  Box box({"--chip", "01A4", "--alt", "--faults", "split=1", "--burst-pause-ms", "5"}, "");
  ASSERT_TRUE(box.linked);
  Data data;
  setList(data.h, {home("full.crd")});
  runCardDialog(data.h, "[SvxRes|CardBox]\npress DumpCard\npause 400\npress Cancel\npause 3000\n");
  std::string log = box.sim.log();
  EXPECT_GT(box.count("xs40"), 0) << log;
  EXPECT_LT(box.count("xs40"), expectedLines(image, 0x80000));
  const size_t ledOff = log.rfind("led off");
  ASSERT_NE(ledOff, std::string::npos) << log;
  EXPECT_EQ(log.find("xs40", ledOff), std::string::npos);
  EXPECT_FALSE(CmdTableExists(data.h));
  EXPECT_EQ(quibGetType(data.h, "_pCardData_"), 0u);
}

TEST(CardBox, DumpLargerThanTheChipIsRefused) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  cardtest::WriteFile(home("big.crd"), Bytes(0x80001, 0x11));
  Box box({"--chip", "29F040"}, "");
  ASSERT_TRUE(box.linked);
  Data data;
  setList(data.h, {home("big.crd")});
  runCardDialog(data.h, "[SvxRes|CardBox]\npress DumpCard\nend 2\n");
  EXPECT_NE(record().find("The card file is too large for this card."), std::string::npos) << record();
  EXPECT_EQ(box.count("erase40"), 0);
  EXPECT_EQ(box.count("ws40"), 0);
  EXPECT_EQ(quibGetType(data.h, "_pCardData_"), 0u);
  EXPECT_FALSE(CmdTableExists(data.h));
  EXPECT_EQ(LiveBufferCount(), 0u);
}

TEST(CardBox, FailedEraseSendsNoWritesAndReportsTheFailure) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  const Bytes image = testImage(0x21234);
  cardtest::WriteFile(home("small.crd"), image);
  Box box({"--chip", "29F040", "--fail-erase"}, "");
  ASSERT_TRUE(box.linked);
  Data data;
  setList(data.h, {home("small.crd")});
  runCardDialog(data.h, "[SvxRes|CardBox]\npress DumpCard\n");
  const std::string log = box.sim.log();
  EXPECT_EQ(box.count("erase40"), 1) << log;
  EXPECT_EQ(box.count("ws40"), 0) << log;  // the write rows were dropped
  const size_t erase = log.find("erase40"), ledOff = log.rfind("led off");
  ASSERT_NE(ledOff, std::string::npos) << log;
  EXPECT_GT(ledOff, erase);
  EXPECT_EQ(record().find("The card work has been completed."), std::string::npos) << record();
  EXPECT_NE(quibGetType(data.h, "_CardFailed_"), 0u);
  EXPECT_EQ(quibGetType(data.h, "_pCardData_"), 0u);
  EXPECT_EQ(LiveBufferCount(), 0u);
}

TEST(CardBox, Erasing28F020ZeroesItsUpperHalfFirst) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  cardtest::WriteFile(home("old.bin"), Bytes(0x40000, 0x3C));
  Box box({"--chip", "28F020", "--image", home("old.bin")}, home("erased.bin"));
  ASSERT_TRUE(box.linked);
  Data data;
  EXPECT_EQ(runCardDialog(data.h, "answer 1\n[SvxRes|CardBox]\npress EraseCard\n"), 1032) << record();
  std::string log = box.sim.log();
  EXPECT_EQ(box.count("ws10"), 1024);  // regions 2 and 3, every half-block (zeros are never blank)
  const size_t firstWrite = log.find("ws10 02 00 00"), lastWrite = log.rfind("ws10 03 ff 80"), erase = log.find("erase10");
  ASSERT_NE(firstWrite, std::string::npos) << log;
  ASSERT_NE(lastWrite, std::string::npos);
  ASSERT_NE(erase, std::string::npos);
  EXPECT_LT(lastWrite, erase);
  EXPECT_EQ(log.find("ws10 01"), std::string::npos);
  EXPECT_EQ(quibGetType(data.h, "_pCardData_"), 0u);
}

TEST(CardBox, SmallCardReadMakesTheMaskOnceThenSkipsItsRegions) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  std::filesystem::remove(svx::cardops::MaskPath());
  Bytes content(0xA0000, 0xFF);
  for (uint32_t a = 0; a < 0x80000; ++a) content[a] = uint8_t(a >> 5);  // the area below the chip
  for (uint32_t a = 0x80000; a < 0x80400; ++a) content[a] = uint8_t(a);
  cardtest::WriteFile(home("small.bin"), content);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Box box({"--chip", "28F010", "--image", home("small.bin")}, "");
    ASSERT_TRUE(box.linked);
    Data data;
    const Bytes read = readCard(data.h, home("small" + std::to_string(pass)));
    std::string log = box.sim.log();
    EXPECT_EQ(log.find("binread 00 00 00") != std::string::npos, pass == 0) << log;
    EXPECT_NE(log.find("binread 08 00 00"), std::string::npos);
    EXPECT_TRUE(svx::cardops::MaskPresent());
    ASSERT_GE(read.size(), size_t(0x80400));
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 0x80400, content.begin()));
  }
}

TEST(CardBox, DesignsWrittenAndDecodedAgain) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  cardtest::WriteFile(home("a.pes"), cardtest::PesOf({cardtest::Design(3)}));
  cardtest::WriteFile(home("b.pes"), cardtest::PesOf({cardtest::Design(2, 5)}));
  Box box({"--chip", "29F040"}, "");
  ASSERT_TRUE(box.linked);
  Data data;
  setList(data.h, {home("a.pes"), home("b.pes")});
  quibSetNumeric(data.h, "Make", 0);
  EXPECT_EQ(runCardDialog(data.h, "answer 6\n[SvxRes|CardBox]\npress WriteCard\n"), 1032) << record();
  EXPECT_GT(box.count("ws40"), 0);
  const std::string dir = home("designs");
  std::filesystem::create_directories(dir);
  quibSetString(data.h, "ReadDirectory", dir.c_str());
  quibSetString(data.h, "Prefix", "card");
  frmUseBatchPresenter((std::string("[SvxRes|CardBox]\npress ReadCard\n") + kUntilDone).c_str(), 0);
  frmBatchClearRecord();
  HQUIB temp = quibOpen("cardops_box_temp");
  frmDoDialog(0, "SvxRes|CardBox", temp, data.h);
  EXPECT_EQ(quibGetNumeric(data.h, "_CardAnswer_"), 1) << record();
  EXPECT_TRUE(std::filesystem::exists(dir + "/card001.pec"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/card002.pec"));
  EXPECT_LT(box.count("binread"), 2048);
  quibClose(temp);
}

// The card space button compiles the designs only to measure them: the size and stitch count
// are reported and nothing is written or erased.
TEST(CardBox, CardSpaceIsReportedWithoutWriting) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  cardtest::WriteFile(home("s1.pes"), cardtest::PesOf({cardtest::Design(3)}));
  cardtest::WriteFile(home("s2.pes"), cardtest::PesOf({cardtest::Design(2, 5)}));
  Box box({"--chip", "29F040"}, "");
  ASSERT_TRUE(box.linked);
  Data data;
  setList(data.h, {home("s1.pes"), home("s2.pes")});
  quibSetNumeric(data.h, "Make", 0);
  frmUseBatchPresenter("[SvxRes|CardBox]\npress SizeCard\nend 2\n", 0);
  frmBatchClearRecord();
  frmDoDialog(0, "SvxRes|CardBox", 0, data.h);
  const std::string shown = record();
  EXPECT_NE(shown.find("style=64 \"The card image is ready: "), std::string::npos) << shown;
  EXPECT_EQ(box.count("ws40"), 0);
  EXPECT_EQ(box.count("erase40"), 0);
  EXPECT_EQ(quibGetType(data.h, "CardSize"), 0u);  // the measurement leaves no items behind
  EXPECT_EQ(LiveBufferCount(), 0u);
}

TEST(CardSplit, DumpFilesAreDecodedOrQuestioned) {
  Data data;
  const std::string dir = home("split");
  std::filesystem::create_directories(dir);
  quibSetString(data.h, "ReadDirectory", dir.c_str());
  quibSetString(data.h, "Prefix", "x");
  frmUseBatchPresenter("answer 2\n", 0);
  EXPECT_EQ(frmDoProcedure(0, "=CardSplit", 0, data.h), -1);  // no file at all
  cardtest::WriteFile(dir + "/x.crd", Bytes(0x30000, 0x55));
  frmUseBatchPresenter("answer 2\n", 0);
  frmBatchClearRecord();
  EXPECT_EQ(frmDoProcedure(0, "=CardSplit", 0, data.h), -1);  // odd size: asked, cancelled
  EXPECT_NE(record().find("message"), std::string::npos);
  cardtest::WriteFile(dir + "/x.crd", Bytes(0x20000, 0x55));
  EXPECT_EQ(frmDoProcedure(0, "=CardSplit", 0, data.h), -1);  // nothing recognised
  EXPECT_EQ(quibGetType(data.h, "_carddata_"), 0u);
  EXPECT_EQ(quib::ItemText(data.h, "Prefix"), "x-");
  Bytes cis(0x20000, 0x55);
  std::memcpy(cis.data() + 2, "CIS!", 4);
  cardtest::WriteFile(dir + "/x-.crd", cis);
  frmBatchClearRecord();
  EXPECT_EQ(frmDoProcedure(0, "=CardSplit", 0, data.h), -1);  // its decoder is not in this build
  EXPECT_NE(record().find("ProcessPfaff2140"), std::string::npos) << record();
  EXPECT_EQ(LiveBufferCount(), 0u);
}

}  // namespace

// Janome cards through the box: the designs compiled, written, read back whole (the Janome
// 8000 card on a 128 KB chip: its two regions and no more) and decoded into JEF and SEW files;
// the card holds exactly the image the compile makes.
TEST(CardBox, JanomeCardsWrittenAndDecodedAgain) {
  if (!boxAvailable()) GTEST_SKIP() << "the box emulator is not built";
  cardtest::WriteFile(home("ja.pes"), cardtest::PesOf({cardtest::Design(3)}));
  cardtest::WriteFile(home("jb.pes"), cardtest::PesOf({cardtest::Design(2, 5)}));
  const struct {
    int32_t make;
    const char* chip;
    uint32_t cardBytes;
    long reads;
    std::vector<std::string> files;
  } cases[] = {
      {4, "29F040", 0x80000, 2048, {"jclr", "j001.jef", "j001.sew", "j002.jef", "j002.sew"}},
      {5, "29C010", 0x20000, 512, {"j001.jef", "j001.sew", "j002.jef", "j002.sew"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip);
    const std::string saved = home(std::string("janome-") + c.chip + ".bin");
    Bytes compiled;
    {
      Box box({"--chip", c.chip, "--detect", " Janome"}, saved);
      ASSERT_TRUE(box.linked);
      Data data;
      setList(data.h, {home("ja.pes"), home("jb.pes")});
      quibSetNumeric(data.h, "Make", c.make);
      EXPECT_EQ(runCardDialog(data.h, "answer 6\n[SvxRes|CardBox]\npress WriteCard\n"), 1032) << record();
      EXPECT_GT(box.count(c.make == 4 ? "ws40" : "wsc1"), 0);
      // The same compile again, kept to compare the card with.
      quibSetString(data.h, "Type", c.chip);
      ASSERT_EQ(frmDoProcedure(0, "=Compile29F040", 0, data.h), 1);
      const int32_t token = quibGetNumeric(data.h, "_pCardData_");
      uint32_t size = 0;
      auto* p = static_cast<uint8_t*>(LiveBufferLookup(token, &size));
      compiled.assign(p, p + size);
      LiveBufferRelease(token);

      const std::string dir = home(std::string("janome-read-") + c.chip);
      std::filesystem::create_directories(dir);
      quibSetString(data.h, "ReadDirectory", dir.c_str());
      quibSetString(data.h, "Prefix", "j");
      frmUseBatchPresenter((std::string("[SvxRes|CardBox]\npress ReadCard\n") + kUntilDone).c_str(), 0);
      frmBatchClearRecord();
      HQUIB temp = quibOpen("cardops_box_temp");
      frmDoDialog(0, "SvxRes|CardBox", temp, data.h);
      quibClose(temp);
      EXPECT_EQ(quibGetNumeric(data.h, "_CardAnswer_"), 1) << record();
      for (const std::string& f : c.files) EXPECT_TRUE(std::filesystem::exists(dir + "/" + f)) << f;
      EXPECT_EQ(box.count("binread"), c.reads);
    }
    const Bytes card = cardtest::ReadFile(saved);
    ASSERT_EQ(card.size(), c.cardBytes);
    EXPECT_EQ(Bytes(card.begin(), card.begin() + long(compiled.size())), compiled);
    EXPECT_TRUE(std::all_of(card.begin() + long(compiled.size()), card.end(), [](uint8_t b) { return b == 0xFF; }));
  }
}
