// The command runner and card identification against the box emulator, through the dialogs
// of the resource module and the batch presenter.
#include <gtest/gtest.h>

#include <cstring>

#include "link/box_procs.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "link_fixtures.h"

using namespace svx::link;

namespace {

// Asks for the record's length with no buffer, fills a string of that length, then cuts it at the
// first NUL so the returned text carries no terminator or unused bytes.
std::string record() {
  uint32_t n = frmBatchRecord(nullptr, 0);
  std::string s(n, '\0');
  frmBatchRecord(s.data(), n);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// A box emulator with the link open on it.
struct Box {
  // Maps port 3 to the emulator's device path and starts the link on Com3 as RS232. linked stays
  // false when the emulator gave no path or the link did not start, and each test asserts it
  // before use.
  explicit Box(std::vector<std::string> args) : sim(std::move(args)) {
    linktest::mapCom(3, sim.path);
    // A speed switch of an earlier test stays in the settings file.
    plat::profileWriteString("Options", "BaudRate", nullptr, plat::kSettingsFile);
    linked = !sim.path.empty() && linktest::startLink("Com3", "RS232");
  }
  // Ends the link this Box started, so the next Box can start Com3 again.
  ~Box() { linktest::quitLink(); }
  linktest::Boxsim sim;
  bool linked = false;
};

// Installs the batch presenter with the script and clears its record first, so record() afterwards
// holds only this dialog's lines. The dialog's result is what the tests compare, such as 1031 or
// 2.
int32_t runDialog(const char* path, HQUIB data, const char* script = "") {
  frmUseBatchPresenter(script, 0);
  frmBatchClearRecord();
  return frmDoDialog(0, path, 0, data);
}

// One emulator setup: the arguments it starts with, then the CardType, Type and bb that
// identification must leave in the data.
struct ChipCase {
  std::vector<std::string> box;
  const char* cardType;
  const char* type;
  int32_t bb;
};

// Each case gets its own emulator and link. bb is seeded with the opposite of the expected value
// so the check proves identification wrote it. For "01A4 --alt", bb starts at 0 and must end at 1.
TEST(Runner, IdentifiesOneChipOfEachList) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  const ChipCase cases[] = {
      {{"--chip", "SRAM"}, "SRAM", "SRAM", 0},
      {{"--chip", "28F008"}, "Intel 28F008SA", "28F008", 0},
      {{"--chip", "01A4"}, "AMD Am29F040B", "29F040", 0},
      {{"--chip", "01A4", "--alt"}, "AMD Am29F040B", "29F040", 1},
      {{"--chip", "28F010"}, "Intel 28F010", "28F010", 0},
      {{"--chip", "29F400"}, "Macronix MX29F400T", "29F400", 0},
      {{"--chip", "29F800"}, "Macronix MX29F800T", "29F800", 0},
      {{"--chip", "1F22/29F080"}, "Atmel AT49F008", "29F080", 0},
      {{"--chip", "1F22/29F080", "--alt"}, "Atmel AT49F008", "29F080", 1},
  };
  for (const ChipCase& c : cases) {
    // Labels failures with the chip and any --alt, e.g. "01A4 --alt".
    SCOPED_TRACE(c.box[1] + (c.box.size() > 2 ? " --alt" : ""));
    Box box(c.box);
    ASSERT_TRUE(box.linked);
    auto data = quib::Open("runner_test");
    quibSetNumeric(data.h, "bb", 1 - c.bb);  // left from an earlier card: must not survive
    EXPECT_EQ(runDialog("SvxRes|CheckCard", data.h), 1031) << record();
    EXPECT_EQ(quib::ItemText(data.h, "CardType"), c.cardType);
    EXPECT_EQ(quib::ItemText(data.h, "Type"), c.type);
    EXPECT_EQ(quibGetNumeric(data.h, "bb"), c.bb);
    EXPECT_EQ(quib::ItemText(data.h, "ModuleVersion"), "Stevanox CardBox 7.02");
    EXPECT_EQ(quib::ItemText(data.h, "Revision"), "2");
    EXPECT_EQ(quibGetNumeric(data.h, "Serial"), 0x1234);
    EXPECT_EQ(quibGetNumeric(data.h, "Rewritable"), 1);
    EXPECT_FALSE(CmdTableExists(data.h));
    EXPECT_EQ(quibGetType(data.h, "_Status"), 0u);
    // Chip commands after the one that answered were skipped.
    std::string log = box.sim.log();
    // Only the SRAM case checks that "id2" never reached the box. Every case must still end with
    // "led off".
    if (std::strcmp(c.type, "SRAM") == 0) {
      EXPECT_EQ(log.find("id2"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("led off"), std::string::npos);
  }
}

// Each case sits in its own block, so its Box quits the link before the next Box starts Com3.
TEST(Runner, CardsChipCommandsCannotIdentify) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  {
    Box box({"--detect", "Present| PCMCIA"});
    ASSERT_TRUE(box.linked);
    auto data = quib::Open("runner_test");
    EXPECT_EQ(runDialog("SvxRes|CheckCard", data.h), 1031);
    EXPECT_EQ(quib::ItemText(data.h, "Type"), "unknown");
    char text[256] = "";
    // The record must show resource string 174 as a message with style 64.
    ASSERT_TRUE(frmLoadString(174, text, sizeof text));
    EXPECT_NE(record().find(std::string("style=64 \"") + text), std::string::npos) << record();
    std::string log = box.sim.log();
    // With the card reported as PCMCIA, no chip query or read is sent, but "led off" still is.
    EXPECT_EQ(log.find("id0"), std::string::npos) << log;
    EXPECT_EQ(log.find("read"), std::string::npos) << log;
    EXPECT_NE(log.find("led off"), std::string::npos) << log;
  }
  {
    Box box({"--chip", "unknown"});  // blank card, no chip answers
    ASSERT_TRUE(box.linked);
    auto data = quib::Open("runner_test");
    EXPECT_EQ(runDialog("SvxRes|CheckCard", data.h), 1031);
    // With no chip answering, Type and CardType both fall back to "512 K", the card is not
    // rewritable, and Read0 holds 32 'F's.
    EXPECT_EQ(quib::ItemText(data.h, "Type"), "512 K");
    EXPECT_EQ(quib::ItemText(data.h, "CardType"), "512 K");
    EXPECT_EQ(quibGetNumeric(data.h, "Rewritable"), 0);
    EXPECT_EQ(quib::ItemText(data.h, "Read0"), std::string(32, 'F'));
  }
}

TEST(Runner, NoCardLeavesTheDialogOpenWithTheStatus) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  Box box({"--no-card"});
  ASSERT_TRUE(box.linked);
  auto data = quib::Open("runner_test");
  // Project is set beforehand and must be gone afterwards, so the check shows the run clears it.
  quibSetString(data.h, "Project", "earlier card");
  char noCard[256] = "";
  ASSERT_TRUE(frmLoadString(145, noCard, sizeof noCard));
  // The script presses CardInfo, then waits up to 20000 ms for _Status to equal resource string
  // 145, then ends the dialog with 2.
  std::string script = "[SvxRes|CheckCard]\npress CardInfo\npause 300\nwait \"_Status == '" + std::string(noCard) +
                       "'\" 20000\nend 2\n";
  EXPECT_EQ(runDialog("SvxRes|CheckCard", data.h, script.c_str()), 2) << record();
  EXPECT_EQ(quib::ItemText(data.h, "CardDetect"), "Not Present");
  EXPECT_EQ(quib::ItemText(data.h, "_Status"), noCard);
  EXPECT_EQ(quibGetType(data.h, "Project"), 0u);
  EXPECT_FALSE(CmdTableExists(data.h));
}

TEST(Runner, SilentBoxEndsTheSequenceWithTheTimeoutMessage) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  // BaudRate was cleared by Box, so the link runs at its own rate, not 115200.
  Box box({"--speed", "115200"});  // hears nothing at the link's rate
  ASSERT_TRUE(box.linked);
  auto data = quib::Open("runner_test");
  EXPECT_EQ(runDialog("SvxRes|CheckCard", data.h,
                      "[SvxRes|CheckCard]\npress CardInfo\npause 300\nwait \"isempty(_Status)\" 10000\nend 2\n"),
            2);
  std::string r = record();
  char timeout[256] = "";
  ASSERT_TRUE(frmLoadString(207, timeout, sizeof timeout));
  // The record must hold resource string 207 and show CardInfo enabled again. CardDetect and the
  // command table are never left behind.
  EXPECT_NE(r.find(timeout), std::string::npos) << r;
  EXPECT_NE(r.find("state CardInfo enabled"), std::string::npos) << r;  // available again
  EXPECT_FALSE(CmdTableExists(data.h));
  EXPECT_EQ(quibGetType(data.h, "CardDetect"), 0u);
}

TEST(Runner, CancelDropsPendingReadsAndStillSendsLedOff) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  Box box({});
  ASSERT_TRUE(box.linked);
  auto data = quib::Open("runner_test");
  // The 29F016 index gives 14 reads, so a run that was not cancelled would log far more reads than
  // the bound below.
  quibSetNumeric(data.h, "CardIndex", TestChipIndex("29F016"));  // 14 reads
  // The first answer is in flight when the cancel arrives.
  const char* script = "[SvxRes|BoxCmd]\npress ReadTest\npress Cancel\npause 300\nwait \"isempty(_Status)\" 20000\nend 2\n";
  frmUseBatchPresenter(script, 0);
  frmBatchClearRecord();
  // ReadTest's action is "=DP_ReadCard ?"; the batch presses buttons as a person would.
  frmDoDialog(0, "SvxRes|BoxCmd", 0, data.h);
  std::string log = box.sim.log();
  size_t reads = 0;
  // Counts each "read " in the log by restarting the search one character past the last match.
  for (size_t p = log.find("read "); p != std::string::npos; p = log.find("read ", p + 1)) ++reads;
  // At most two reads may reach the box, which allows for the answer already in flight.
  EXPECT_LE(reads, 2u) << log << record();
  EXPECT_NE(log.find("led off"), std::string::npos) << log;
  EXPECT_FALSE(CmdTableExists(data.h));
}

TEST(Runner, CancelledIdentificationEndsAsCancelled) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  Box box({});
  ASSERT_TRUE(box.linked);
  auto data = quib::Open("runner_test");
  // The 5000 ms pause lets the cancelled run finish before the dialog ends with 2.
  EXPECT_EQ(runDialog("SvxRes|CheckCard", data.h, "[SvxRes|CheckCard]\npress CardInfo\npress Cancel\npause 5000\n"), 2)
      << record();
  // The chip commands still run; of the reads only one that had already become the next row.
  std::string log = box.sim.log();
  size_t first = log.find("read");
  // Passes when the log has no "read" or exactly one.
  EXPECT_TRUE(first == std::string::npos || log.find("read", first + 1) == std::string::npos) << log;
  EXPECT_NE(log.find("led off"), std::string::npos) << log;
}

TEST(Runner, VersionQueryRetriesAtTheOtherSpeed) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  Box box({"--speed", "115200"});
  ASSERT_TRUE(box.linked);
  auto data = quib::Open("runner_test");
  // The box listens only at 115200, so the version can only arrive after a switch to that speed.
  // The link is still at 115200 afterwards.
  EXPECT_EQ(runDialog("SvxRes|BoxVersion", data.h), 2) << record();
  EXPECT_EQ(quib::ItemText(data.h, "ModuleVersion"), "1234 Stevanox firmware: 7.02");
  EXPECT_EQ(CurrentLinkStatus().baud, 115200u);
}

TEST(Runner, ReadTestReportsAWrongPattern) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  Box box({"--chip", "29C010"});  // 512 blocks: offsets 0, 1, 2, ..., 256
  ASSERT_TRUE(box.linked);
  auto data = quib::Open("runner_test");
  quibSetNumeric(data.h, "CardIndex", TestChipIndex("29c010"));
  EXPECT_EQ(runDialog("SvxRes|BoxCmd", data.h, "[SvxRes|BoxCmd]\npress ReadTest\npause 300\nwait \"isempty(_Status)\" 30000\nend 2\n"), 2);
  std::string r = record();
  // Both the first and second test rows must be reported as failed in the record.
  EXPECT_NE(r.find("message \"Test 00 00 00 failed, data:\""), std::string::npos) << r;
  EXPECT_NE(r.find("message \"Test 01 00 00 failed, data:\""), std::string::npos) << r;
  EXPECT_EQ(quibGetType(data.h, "TestRow"), 0u);  // "led off" ends the test
}

TEST(Runner, RawCommandThroughDpCmd) {
  if (!std::filesystem::exists(linktest::boxsimProgram())) GTEST_SKIP() << "the box emulator is not built";
  Box box({});
  ASSERT_TRUE(box.linked);
  auto data = quib::Open("runner_test");
  // Cmd holds the raw text for the Send button. Its answer lands in the temporary data, not in
  // data.h.
  quibSetString(data.h, "Cmd", "model");
  HQUIB temp = quibOpen("runner_temp");
  frmUseBatchPresenter("[SvxRes|BoxCmd]\npress Send\npause 300\nwait \"isempty(_Status)\" 20000\nend 2\n", 0);
  frmDoDialog(0, "SvxRes|BoxCmd", temp, data.h);
  EXPECT_EQ(quib::ItemText(temp, "Response"), "\r\nCard box, rev. 2");
  quibClose(temp);
  std::string log = box.sim.log();
  // The raw command must be bracketed by "led red" before it and "led off" after it.
  EXPECT_LT(log.find("led red"), log.find("model"));
  EXPECT_LT(log.find("model"), log.find("led off"));
}

TEST(BoxProcs, IdentifyCollectsEachAnswerThenShowsThem) {
  auto data = quib::Open("runner_test");
  HQUIB temp = quibOpen("runner_temp");
  // Two pending commands. Each call pairs the first row's command, without its "\r", with
  // CmdResponse as one IdTable row.
  CmdTableBuild(data.h, {"id6\r", "id3\r"});
  quibSetString(temp, "CmdResponse", "1F2200");
  ASSERT_EQ(frmDoProcedure(0, "=DP_Identify =", temp, data.h), 1);
  char field[64] = "";
  quibTableGetField(temp, "IdTable", 0, 0, field, sizeof field);
  EXPECT_STREQ(field, "id6");
  quibTableGetField(temp, "IdTable", 0, 1, field, sizeof field);
  EXPECT_STREQ(field, "1F2200");
  CmdTableDelete(data.h, 0);
  // Only one row remains, so this answer is the last. The leading "\r\n" is expected to be
  // dropped, and the Identify dialog must be shown and IdTable removed.
  quibSetString(temp, "CmdResponse", "\r\nFFFFFF");  // the last answer: the table is shown, then dropped
  frmUseBatchPresenter("", 0);
  frmBatchClearRecord();
  ASSERT_EQ(frmDoProcedure(0, "=DP_Identify =", temp, data.h), 1);
  EXPECT_NE(record().find("dialog SvxRes|Identify"), std::string::npos) << record();
  EXPECT_EQ(quibGetType(temp, "IdTable"), 0u);
  // With CmdResponse removed, the procedure reports "no response" as a style-64 message.
  quibSetItem(temp, "CmdResponse", nullptr, 0);
  frmBatchClearRecord();
  frmDoProcedure(0, "=DP_Identify =", temp, data.h);
  EXPECT_NE(record().find("message \"response\" style=64 \"no response\""), std::string::npos) << record();
  quibClose(temp);
}

TEST(BoxProcs, SleepAndWaitButtons) {
  auto data = quib::Open("runner_test");
  HQUIB temp = quibOpen("runner_temp");
  quibSetNumeric(data.h, "Millis", 1100);
  // The script has one section per dialog run, taken in order: Sleep for the first run, Object for
  // the second.
  frmUseBatchPresenter("[SvxRes|BoxCmd]\npress Sleep\nend 2\n[SvxRes|BoxCmd]\npress Object\nend 2\n", 0);
  uint32_t start = plat::tickCount();
  frmDoDialog(0, "SvxRes|BoxCmd", temp, data.h);
  // 1100 ms must really pass, yet the status reports it as 1 second.
  EXPECT_GE(plat::tickCount() - start, 1100u);
  EXPECT_EQ(quib::ItemText(temp, "_Status"), "Slept for 1 seconds");
  frmDoDialog(0, "SvxRes|BoxCmd", temp, data.h);
  EXPECT_EQ(quib::ItemText(temp, "_Status"), "Waited for 1 seconds");
  quibClose(temp);
}

TEST(BoxProcs, WriteTestBuildsBlockPairsAtDoublingOffsets) {
  auto data = quib::Open("runner_test");
  // An unknown chip gives -1 and builds no table.
  EXPECT_EQ(frmDoProcedure(0, "=DP_WriteCard ? nochip", 0, data.h), -1);
  EXPECT_FALSE(CmdTableExists(data.h));
  ASSERT_EQ(frmDoProcedure(0, "=DP_WriteCard ? 29F040", 0, data.h), 1);
  EXPECT_EQ(quib::ItemText(data.h, "CmdProc"), "=DP_WriteCard");
  EXPECT_EQ(quibGetNumeric(data.h, "CardIndex"), 0);
  // Rows: "led red", "erase40", 12 offsets × 2 halves of writes, then "led off", 27 in all.
  ASSERT_EQ(CmdTableRows(data.h), 2 + 24 + 1);
  std::string row;
  CmdTableRow(data.h, 0, &row);
  EXPECT_EQ(row, "led red\r");
  CmdTableRow(data.h, 1, &row);
  EXPECT_EQ(row, "erase40\r");
  const uint32_t blocks[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
  for (int n = 0; n < 12; ++n) {
    for (int half = 0; half < 2; ++half) {
      CmdTableRow(data.h, 2 + 2 * n + half, &row);
      char head[32];
      // Worked example for n=3, half=1: block 4 gives "ws40 00 04 80 83 ", because 3 + 128 = 131 =
      // 0x83. This head is 17 characters long.
      std::snprintf(head, sizeof head, "ws40 %02x %02x %s %02x ", blocks[n] >> 8, blocks[n] & 0xFF, half ? "80" : "00",
                    (n + 128 * half) & 0xFF);
      EXPECT_EQ(row.substr(0, 17), head) << n;
      // 13 characters of "ws40 HH LL HH", then 128 bytes as " XX" each, then "\r": 398 in all.
      EXPECT_EQ(row.size(), 13u + 128 * 3 + 1);
      EXPECT_EQ(row.back(), '\r');
    }
  }
  CmdTableRow(data.h, 26, &row);
  EXPECT_EQ(row, "led off\r");
  ASSERT_EQ(frmDoProcedure(0, "=DP_WriteCard ? RAM512", 0, data.h), 1);
  // RAM512 needs no erase, so one row fewer.
  EXPECT_EQ(CmdTableRows(data.h), 1 + 24 + 1);  // no erase command
}

}  // namespace

namespace {

// Takes the test binary's path from /proc/self/exe, goes up two folders, then into cli/svxcard. If
// the link cannot be read, the result is the relative path "cli/svxcard".
std::string svxcardProgram() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "cli" / "svxcard").string();
}

std::string runSvxcard(const std::string& args, int* status) {
  // The command runs through the shell with stderr discarded, so only stdout is compared.
  std::string cmd = "SVX_TEST_INHERIT_HOME=1 " + svxcardProgram() + " " + args + " 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // status is the exit code, or -1 when popen failed or the program did not exit normally.
  int rc = p ? pclose(p) : -1;
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(BoxCommands, IdentifyVersionAndRawCommand) {
  if (!std::filesystem::exists(svxcardProgram()) || !std::filesystem::exists(linktest::boxsimProgram()))
    GTEST_SKIP() << "svxcard or the box emulator is not built";
  // Clears any leftover speed, as Box does, before svxcard reads the settings.
  plat::profileWriteString("Options", "BaudRate", nullptr, plat::kSettingsFile);
  int status = -1;
  {
    linktest::Boxsim box({"--chip", "1F22/29F080", "--alt"});
    std::string out = runSvxcard("box identify --port " + box.path + " --json", &status);
    EXPECT_EQ(status, 0) << out;
    // Serial 4660 is the 0x1234 the dialog tests expect, and CardID 7970 is 0x1F22 from the chip
    // argument.
    for (const char* part : {"\"ModuleVersion\": \"Stevanox CardBox 7.02\"", "\"Serial\": 4660", "\"CardDetect\": \"Present\"",
                             "\"CardType\": \"Atmel AT49F008\"", "\"Type\": \"29F080\"", "\"CardID\": 7970", "\"bb\": 1",
                             "\"Sector0\": \"00\"", "\"Rewritable\": 1"})
      EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    out = runSvxcard("box version --port " + box.path, &status);
    EXPECT_EQ(out, "1234 Stevanox firmware: 7.02\n");
    EXPECT_EQ(status, 0);
    out = runSvxcard("box cmd --port " + box.path + " model", &status);
    EXPECT_EQ(out, "model\r\nCard box, rev. 2\r\n?\n");
    std::string log = box.log();
    // rfind is used because the log also holds the earlier identify and version runs.
    EXPECT_LT(log.rfind("led red"), log.rfind("model"));
    EXPECT_LT(log.rfind("model"), log.rfind("led off"));
  }
  {
    linktest::Boxsim box({"--no-card"});
    std::string out = runSvxcard("box identify --port " + box.path, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("CardDetect: Not Present\n"), std::string::npos) << out;
  }
  // Without --port, identify exits with 2.
  runSvxcard("box identify", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
