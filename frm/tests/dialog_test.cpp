// The dialog runtime under the batch presenter: scripts, callbacks and their codes, posted
// command messages, change notices, expressions, nesting and recursion limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frm_test_util.h"
#include "plat/plat.h"

using namespace frmtest;

namespace {

struct Seen {
  std::vector<int32_t> okCodes;
  std::vector<int32_t> sizeCodes;
  std::string sizeSetText;
  intptr_t pressedP1 = 0, pressedP2 = 0;
  int32_t nameFlags = -1, sizeFlags = -1;
  std::string statusText, nameText;
  bool chainReached = false;
  bool memoryKept = false;
  int nestLevel = 0, maxNestLevel = 0;
  std::vector<int32_t> nestResults;
  int loopCalls = 0;
  std::thread poster;
};
Seen g_seen;

int32_t chainedProc(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_PRESSED) g_seen.chainReached = true;
  return frmCtlDefProc(dlg, code, p1, p2);
}

}  // namespace

// Write: greyed while a box sequence ("CmdTable") exists; when pressed, a runner press is
// posted from another thread as the communication side would do.
extern "C" int32_t CB_FrmTestWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = frmGetInfo(dlg, 1);
  if (code == FRM_BTNSTATE && quibGetType(data, "CmdTable")) return FRM_STATE_GREYED;
  if (code == FRM_BTNSTATE && quibGetType(data, "BadState")) return 99;
  if (code == FRM_PRESSED) {
    uint32_t wnd = frmGetInfo(dlg, 3);
    if (g_seen.poster.joinable()) g_seen.poster.join();
    g_seen.poster = std::thread([wnd] {
      plat::sleepMs(30);
      plat::postMessage(wnd, plat::kWmCommand, 200, 0);
    });
    return -2;
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

extern "C" int32_t CB_FrmTestRunner(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_PRESSED) {
    HQUIB data = frmGetInfo(dlg, 1);
    quibSetString(data, "_Status", "written");
    quibSetNumeric(data, "_Progress", 100);
    quibSetNumeric(data, "Done", 1);
    return -2;
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

extern "C" int32_t CB_FrmTestOk(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  g_seen.okCodes.push_back(code);
  if (code == FRM_CREATE) {
    frmCtlSetParentProc(dlg, FRM_CURRENT_CONTROL, chainedProc);
    auto* block = static_cast<char*>(frmCtlMemAlloc(dlg, 8));
    std::strcpy(block, "kept");
    // A size near the largest unsigned value is refused; the block stays as it was.
    EXPECT_EQ(frmCtlMemAlloc(dlg, 0xFFFFFFF0u), nullptr);
  }
  if (code == FRM_PRESSED) {
    g_seen.pressedP1 = p1;
    g_seen.pressedP2 = p2;
    g_seen.nameFlags = frmGetItemInfo(dlg, frmGetIndexFromTag(dlg, "Name"), 3);
    g_seen.sizeFlags = frmGetItemInfo(dlg, frmGetIndexFromTag(dlg, "Size"), 3);
    char buf[64];
    frmGetItem(dlg, frmGetIndexFromTag(dlg, "Status"), buf, sizeof buf);
    g_seen.statusText = buf;
    frmGetItem(dlg, frmGetIndexFromTag(dlg, "Name"), buf, sizeof buf);
    g_seen.nameText = buf;
    auto* block = static_cast<char*>(frmCtlMemRetrieve(dlg));
    g_seen.memoryKept = block && std::strcmp(block, "kept") == 0;
    EXPECT_EQ(frmGetIndexFromHandle(dlg), frmGetIndexFromId(dlg, 1));
    EXPECT_EQ(frmGetItemInfo(dlg, FRM_CURRENT_CONTROL, 1), FRM_KIND_BUTTON);
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

extern "C" int32_t CB_FrmTestSize(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  g_seen.sizeCodes.push_back(code);
  if (code == FRM_SETTEXT) g_seen.sizeSetText.assign(reinterpret_cast<const char*>(p2), size_t(p1));
  return frmCtlDefProc(dlg, code, p1, p2);
}

// Opens its own dialog again when shown, until the nesting limit refuses.
extern "C" int32_t CB_FrmTestNest(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_SHOWN) {
    ++g_seen.nestLevel;
    g_seen.maxNestLevel = std::max(g_seen.maxNestLevel, g_seen.nestLevel);
    int32_t r = frmDoDialog(frmGetInfo(dlg, 3), "FrmNest", 0, frmGetInfo(dlg, 1));
    g_seen.nestResults.push_back(r);
    --g_seen.nestLevel;
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

// Refreshes itself from its own evaluation: every refresh nests one level deeper.
extern "C" int32_t CB_FrmTestLoop(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_EVALUATE && g_seen.loopCalls++ < 100) frmTellItem(dlg, FRM_CURRENT_CONTROL);
  return frmCtlDefProc(dlg, code, p1, p2);
}

struct DialogTest : ::testing::Test {
  void TearDown() override {
    if (g_seen.poster.joinable()) g_seen.poster.join();
    g_seen.okCodes.clear();
    g_seen = Seen{};
  }
  quib::Collection data = quib::Open("dlgdata");
  quib::Collection temp = quib::Open("dlgtemp");

  void addFiles() {
    HTABLE t = tableCreate(2, 0);
    tableSetItem(t, TABLE_ROW_NAMES, 0, "Name");
    tableSetItem(t, TABLE_ROW_NAMES, 1, "Size");
    for (const char* name : {"rose.pes", "tulip.pes", "lily.pes"}) {
      int32_t row = tableAddRow(t, TABLE_ROW_APPEND);
      tableSetItem(t, row, 0, name);
      tableSetItem(t, row, 1, "10");
    }
    quibSetTable(data, "Files", t);
    tableDestroy(t);
  }
};

TEST_F(DialogTest, ScriptSetsPressesWaitsAndEnds) {
  useScript(
      "[SvxRes|FrmTest]\n"
      "set Name Tulip\n"
      "set Size 250\n"
      "select Files 1\n"
      "press Write\n"
      "wait \"Done == 1\" 5000\n"
      "end 300\n");
  addFiles();
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmTest 'one'", temp, data), 300) << record();
  EXPECT_EQ(text(data, "Name"), "Tulip");
  EXPECT_EQ(text(data, "Size"), "250");
  EXPECT_EQ(quibTableGetSelection(data, "Files"), 1);
  // The hidden runner was pressed by the posted command while the script waited.
  EXPECT_EQ(quibGetNumeric(data, "Done"), 1);
  char path[64] = "";
  EXPECT_EQ(quibGetType(temp, "_dialogpath"), uint32_t(QUIB_TYPE_RAW));
  EXPECT_EQ(quibGetItem(temp, "_dialogpath", path, sizeof path), 21u);  // with its NUL
  EXPECT_STREQ(path, "SvxRes|FrmTest 'one'");
  EXPECT_TRUE(recorded("dialog SvxRes|FrmTest \"Design form one\"")) << record();
  EXPECT_TRUE(recorded("  button Runner #200 invisible"));
  EXPECT_TRUE(recorded("  field Size #102 \"\" greyed"));  // greyed while Name is empty
  EXPECT_TRUE(recorded("wait Done == 1: held"));
  EXPECT_TRUE(recorded("progress 100 written"));
  EXPECT_TRUE(recorded("closed SvxRes|FrmTest 300"));
}

TEST_F(DialogTest, DefaultButtonCallbackCodesChainsAndNotices) {
  useScript(
      "[SvxRes|FrmTest]\n"
      "set Name TooLongAName\n"
      "set Size 101\n"
      "press Write\n"
      "wait \"_Status == 'written'\" 5000\n");
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmTest", temp, data), 1) << record();
  EXPECT_EQ(text(temp, "_conclusion"), "ok");
  // Codes: created, shown, state and access queries, pressed, destroyed.
  std::set<int32_t> codes(g_seen.okCodes.begin(), g_seen.okCodes.end());
  for (int32_t code : {FRM_CREATE, FRM_SHOWN, FRM_BTNSTATE, FRM_PRESSED, FRM_ACCESS, FRM_DESTROY})
    EXPECT_TRUE(codes.count(code)) << code;
  EXPECT_EQ(g_seen.okCodes.front(), FRM_CREATE);
  EXPECT_EQ(g_seen.okCodes.back(), FRM_DESTROY);
  // A field: focus, set text, text set, evaluate, get text; focus lost before the press.
  std::set<int32_t> sizeCodes(g_seen.sizeCodes.begin(), g_seen.sizeCodes.end());
  for (int32_t code : {FRM_CREATE, FRM_SHOWN, FRM_SETFOCUS, FRM_KILLFOCUS, FRM_EVALUATE, FRM_TEXTSET, FRM_SETTEXT,
                       FRM_GETTEXT, FRM_DESTROY})
    EXPECT_TRUE(sizeCodes.count(code)) << code;
  EXPECT_EQ(g_seen.sizeSetText, "101");
  EXPECT_EQ(g_seen.pressedP1, 1000);
  EXPECT_EQ(g_seen.pressedP2, 1);
  EXPECT_TRUE(g_seen.chainReached);
  EXPECT_TRUE(g_seen.memoryKept);
  EXPECT_EQ(countContaining("\"Invalid frmCtlMemAlloc arg\""), 1u);
  // Validity and the fourth expression.
  EXPECT_EQ(g_seen.nameFlags & 1, 1);  // longer than 8: invalid
  EXPECT_EQ(g_seen.sizeFlags & 1, 0);
  EXPECT_EQ(g_seen.sizeFlags & 8, 8);  // Size > 100
  // The status field follows the item through change notices.
  EXPECT_EQ(g_seen.statusText, "written");
  EXPECT_EQ(g_seen.nameText, "TooLongAName");
  EXPECT_TRUE(recorded("default OK #1"));
}

TEST_F(DialogTest, NoticeFromTheDataCollectionRefreshesFields) {
  useScript("[SvxRes|FrmTest]\npress Write\nwait \"Done == 1\"\n");
  quibSetString(data, "Name", "Before");
  g_seen = Seen{};
  // The runner's change to _Status and a direct change of Name reach the fields.
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmTest", temp, data), 1);
  EXPECT_EQ(g_seen.nameText, "Before");
  EXPECT_EQ(g_seen.statusText, "written");
}

TEST_F(DialogTest, CallbackGreysButtonsByAnsweringStateQuery) {
  quibSetString(data, "CmdTable", "busy");
  useScript("[SvxRes|FrmTest]\npress Write\n");
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmTest", temp, data), -1);
  EXPECT_TRUE(recorded("  button Write #300 greyed")) << record();
  EXPECT_EQ(countContaining("error line 2: 'Write' can't be pressed"), 1u);
  EXPECT_EQ(quibGetNumeric(data, "Done"), 0);
}

TEST_F(DialogTest, BadButtonStateIsReportedAndIgnored) {
  quibSetString(data, "BadState", "yes");
  useScript("[SvxRes|FrmTest]\npress Write\nwait \"Done == 1\" 5000\nend 2\n");
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmTest", temp, data), 2) << record();
  EXPECT_GE(countContaining("note Button id=300 reports bad state = 99"), 1u);
}

TEST_F(DialogTest, HiddenButtonPressedByPostedCommand) {
  useScript("[SvxRes|FrmTest]\npress Runner\n[SvxRes|FrmTest]\npost Runner\nwait \"Done == 1\" 5000\nend 2\n");
  // A person (or script) can't press an invisible button...
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmTest", temp, data), -1);
  // ...but a command message posted to the dialog presses it.
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmTest", temp, data), 2) << record();
  EXPECT_EQ(quibGetNumeric(data, "Done"), 1);
}

TEST_F(DialogTest, NestingLimitOfEightDialogs) {
  useScript("");
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmNest", temp, data), 1) << record();
  EXPECT_EQ(g_seen.maxNestLevel, 8);
  ASSERT_EQ(g_seen.nestResults.size(), 8u);
  EXPECT_EQ(g_seen.nestResults.front(), -1);  // the ninth was refused
  EXPECT_EQ(g_seen.nestResults.back(), 1);
  EXPECT_EQ(countContaining("\"MAX APPLICATION RECURSION LIMIT REACHED\""), 1u);
  // The depth was given back: the dialog runs again.
  g_seen = Seen{};
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmNest", temp, data), 1);
}

TEST_F(DialogTest, RecursiveCallbacksStopAtThirtyTwo) {
  useScript("");
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmLoop", temp, data), 1);
  EXPECT_GE(countContaining("\"Too many recursive CallBack's\""), 1u);
}

TEST_F(DialogTest, GetFieldPassesTextsAsArguments) {
  useScript("[FrmField]\nset Value Rose\npress OK\n");
  EXPECT_EQ(frmGetField(0, "SvxRes|FrmField", 900, 901, "Name", "8 letters at most", data), 1) << record();
  EXPECT_EQ(text(data, "Value"), "Rose");
  EXPECT_TRUE(recorded("dialog SvxRes|FrmField \"Design name\""));
  EXPECT_TRUE(recorded("  static Prompt #100 \"Enter the name of the design:\""));
  EXPECT_TRUE(recorded("  static Hint #102 \"8 letters at most\""));
}

TEST_F(DialogTest, DialogsThatCannotRun) {
  useScript("");
  EXPECT_EQ(frmDoDialog(0, "SvxRes|NoSuchDialog", temp, data), -1);
  EXPECT_EQ(countContaining("Cannot load dialog 'SvxRes|NoSuchDialog'"), 1u);
  // An empty path runs the dialog that "_dialogpath" names.
  quibSetItem(temp, "_dialogpath", "SvxRes|FrmField", 16);
  EXPECT_EQ(frmDoDialog(0, "", temp, data), 1);
  // Without collections, the dialog makes and closes its own.
  EXPECT_EQ(frmDoDialog(0, "SvxRes|FrmField", 0, 0), 1);
  // A script with an error is refused and leaves the presenter as it was.
  EXPECT_EQ(frmUseBatchPresenter("[X]\nfly away\n", 0), 0);
}

// The terminal presenter reads the person's lines from stdin (a pipe here).
TEST(TerminalPresenterTest, SetsFieldAndPressesButtonByNumber) {
  int saved = dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char input[] = "2=Rose\n9\n4\n";
  ASSERT_EQ(write(fds[1], input, sizeof input - 1), ssize_t(sizeof input - 1));
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  auto data = quib::Open("termdata");
  frmUseTerminalPresenter();
  int32_t result = frmGetField(0, "SvxRes|FrmField", 900, 901, "Name", "", data);
  // At the end of input a dialog is cancelled.
  int32_t cancelled = frmDoDialog(0, "SvxRes|FrmField", 0, data);
  dup2(saved, STDIN_FILENO);
  close(saved);
  useScript("");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text(data, "Value"), "Rose");
  EXPECT_EQ(cancelled, 2);
}
