// Start-up and settings: the command line, the settings file read into the application
// collection, the settings written back, the filter lists and the custom colours.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "frame/frame.h"
#include "frame/settings.h"
#include "link/commthread.h"
#include "link/identify.h"
#include "plat/bytes.h"
#include "plat/plat.h"

using namespace svx::link;
using namespace svx::frame;

namespace {

// The first call, with a null buffer and a size of zero, gives the length n. The second call fills
// a buffer of that length. The resize then cuts the string at the first NUL, so the terminator and
// any padding stay out of the text that the tests search.
std::string record() {
  uint32_t n = frmBatchRecord(nullptr, 0);
  std::string s(n, '\0');
  frmBatchRecord(s.data(), n);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Each key goes into the kOptions section of kSettingsFile, the same file that SettingsLoad and
// SettingsGet read in the tests below.
void setKey(const char* key, const char* value) { plat::profileWriteString(kOptions, key, value, kSettingsFile); }

// Tests call this first so that keys written by an earlier test do not change what this test
// loads.
void clearOptions() { plat::profileWriteString(kOptions, nullptr, nullptr, kSettingsFile); }

// With no keys in the file, SettingsLoad fills every item with its default. Both directories fall
// back to the current working directory, and the test expects type 0 for each of the names in the
// loop.
TEST(Settings, LoadedWithTheirDefaults) {
  clearOptions();
  auto app = quib::Open("frame_test");
  SettingsLoad(app.h);
  // The working directory is fetched here only so that it can be compared with the two directory
  // items.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(quib::ItemText(app.h, "Port"), "Com1");
  EXPECT_EQ(quib::ItemText(app.h, "PortType"), "0");
  EXPECT_EQ(quibGetNumeric(app.h, "BufferSize"), 1024);
  EXPECT_EQ(quib::ItemText(app.h, "Size"), "100*100");
  EXPECT_EQ(quibGetNumeric(app.h, "CloseAfterTransfer"), 1);
  EXPECT_EQ(quibGetNumeric(app.h, "ShowCatalog"), 1);
  EXPECT_EQ(quibGetNumeric(app.h, "ShowJumps"), 0);
  EXPECT_EQ(quib::ItemText(app.h, "ReadDirectory"), cwd);
  EXPECT_EQ(quib::ItemText(app.h, "WriteDirectory"), cwd);
  EXPECT_EQ(quib::ItemText(app.h, "UserName"), "Unknown");
  EXPECT_EQ(quib::ItemText(app.h, "ReadFileType"), "All design files");
  for (const char* absent : {"Floppy", "make", "media", "Hoop_Make"}) EXPECT_EQ(quibGetType(app.h, absent), 0u) << absent;
}

// An empty ReadDirectory falls back to the working directory, just as a missing one does. The key
// User fills the item UserName, and PortType "converter" gives BufferSize 64 where the default is
// 1024.
TEST(Settings, KeysOfTheFile) {
  clearOptions();
  setKey("ReadDirectory", "");
  setKey("WriteDirectory", "/tmp/out");
  setKey("BmpOptionss", "255");
  setKey("PortType", "converter");
  // FilterIndex 2 picks the entry at index 2 of the read filter list: index 0 is "All design
  // files" and index 1 is PES. ReadFileType therefore becomes the PEC description.
  setKey("FilterIndex", "2");
  setKey("User", "Ada");
  setKey("make", "Brother");
  auto app = quib::Open("frame_test");
  SettingsLoad(app.h);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(quib::ItemText(app.h, "ReadDirectory"), cwd);
  EXPECT_EQ(quib::ItemText(app.h, "WriteDirectory"), "/tmp/out");
  // The stored value 255 is expected to come back from loading as 15.
  EXPECT_EQ(quibGetNumeric(app.h, "BmpOptionss"), 15);
  EXPECT_EQ(quibGetNumeric(app.h, "BufferSize"), 64);
  EXPECT_EQ(quib::ItemText(app.h, "ReadFileType"), "PEC designs (*.pec)");
  EXPECT_EQ(quib::ItemText(app.h, "UserName"), "Ada");
  EXPECT_EQ(quib::ItemText(app.h, "make"), "Brother");
  // Loading again into the same collection, after an explicit BufferSize has been written, must
  // replace the 64 that the port type gave.
  setKey("BufferSize", "256");
  SettingsLoad(app.h);
  EXPECT_EQ(quibGetNumeric(app.h, "BufferSize"), 256);
  // A port type longer than the start block's field is still read whole (16 bytes).
  setKey("PortType", "ConverterXYZ1234567");
  // "ConverterXYZ1234567" has 19 characters. Only 15 come back, which with the terminator fills
  // the 16 bytes of kPortTypeLength.
  EXPECT_EQ(SettingsGet("PortType", "", kPortTypeLength), "ConverterXYZ123");
}

// The list is one flat buffer of NUL-terminated strings. Index 37 is the last entry that answers,
// and both 38 and -1 give an empty string instead of reading past the list.
TEST(Settings, FilterListEntries) {
  const std::vector<char>& read = ReadFilterList();
  EXPECT_EQ(FilterDescription(read, 0), "All design files");
  EXPECT_EQ(FilterDescription(read, 1), "PES designs (*.pes)");
  EXPECT_EQ(FilterDescription(read, 37), "Card dump files (*.crd)");
  EXPECT_EQ(FilterDescription(read, 38), "");
  EXPECT_EQ(FilterDescription(read, -1), "");
  EXPECT_EQ(FilterDescription(WriteFilterList(), 36), "FDR designs (*.fdr)");
  // The pattern follows the description.
  const char* second = read.data() + std::strlen(read.data()) + 1;
  // Only the first 12 characters are compared, so just the start of the PES pattern list is
  // checked.
  EXPECT_EQ(std::string(second).substr(0, 12), "*.pes;*.pec;");
}

// Removing default.rgb forces the built-in set. The colours are 16 entries of 4 bytes each, 64
// bytes in all, so entry i starts at byte 4*i.
TEST(Settings, CustomColours) {
  std::string path = plat::homePath("default.rgb");
  std::remove(path.c_str());
  auto app = quib::Open("frame_test");
  uint8_t bytes[64];
  LoadDefColors(app.h);
  ASSERT_EQ(quibGetItem(app.h, "DefColors", bytes, sizeof bytes), 64u);
  EXPECT_EQ(bytes[4], 0xFF);  // 0x0000FF, little-endian
  EXPECT_EQ(bytes[63], 0x00);
  uint32_t mine[16];
  // Entry 5 becomes 0x010203 * 5 = 0x050A0F. Stored low byte first, bytes 20, 21 and 22 hold 0x0F,
  // 0x0A and 0x05, and two of them are checked below.
  for (uint32_t i = 0; i < 16; ++i) mine[i] = 0x010203 * i;
  ASSERT_TRUE(SaveDefColors(mine));
  LoadDefColors(app.h);
  quibGetItem(app.h, "DefColors", bytes, sizeof bytes);
  EXPECT_EQ(bytes[4 * 5 + 0], 0x0F);
  EXPECT_EQ(bytes[4 * 5 + 2], 0x05);
  // The 5-byte file "short" is the damaged file that the loader has to reject.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
  LoadDefColors(app.h);
  quibGetItem(app.h, "DefColors", bytes, sizeof bytes);
  EXPECT_EQ(bytes[4], 0xFF);  // a damaged file gives the built-in set
}

TEST(Frame, CommandLine) {
  // Tabs, newlines and runs of spaces all separate words. /a:70000 does not fit in 16 bits and is
  // expected as 70000 - 65536 = 4464. Words without a slash option stay in args in their order.
  FrameArgs a = ParseFrameArgs(SplitCommandLine("/m:12\t/a:70000 debug\nwrite  exe=/bin/viewer"));
  EXPECT_EQ(a.monitorId, 12u);
  EXPECT_EQ(a.applId, uint16_t(70000));
  EXPECT_FALSE(a.debugStart);
  EXPECT_EQ(a.args, (std::vector<std::string>{"debug", "write", "exe=/bin/viewer"}));
  std::string many;
  // 30 words are given and only 25 are kept.
  for (int i = 0; i < 30; ++i) many += "w" + std::to_string(i) + " ";
  EXPECT_EQ(ParseFrameArgs(SplitCommandLine(many)).args.size(), 25u);

  // An empty batch script makes dialogs go to the record and not to the screen. Clearing the
  // record lets find() see only this test's messages.
  frmUseBatchPresenter("", 0);
  frmBatchClearRecord();
  FrameArgs d = ParseFrameArgs(SplitCommandLine("/d other"));
  // /d together with another word returns 0 and records an error message with style 16.
  EXPECT_EQ(FrameDebugStart(&d), 0);
  EXPECT_NE(record().find("message \"ERROR\" style=16 \"/d option must be used alone\""), std::string::npos) << record();
  // On its own, /d takes the command line from the Monitor/CmdLine key of the system profile and
  // parses it, so the monitor id is 5 and args is just "read".
  plat::profileWriteString("Monitor", "CmdLine", "/m:5 /a:6 read", kSystemProfile);
  FrameArgs alone = ParseFrameArgs(SplitCommandLine("/d"));
  EXPECT_EQ(FrameDebugStart(&alone), 1);
  EXPECT_EQ(alone.monitorId, 5u);
  EXPECT_EQ(alone.args, std::vector<std::string>{"read"});
}

TEST(Frame, CommandWords) {
  auto app = quib::Open("frame_app");
  auto scen = quib::Open("frame_scen");
  frmUseBatchPresenter("", 0);
  frmBatchClearRecord();
  const char* words[] = {"=MainProcedure", "WRITE", "exe=/opt/viewer", "bogus", nullptr};
  // The count 4 includes the procedure name in words[0]. Words match whatever their case
  // ("WRITE"), "exe=" sets Exe, and the unknown word "bogus" is reported rather than failing the
  // call.
  EXPECT_EQ(ApplyCommandWords(0, 4, const_cast<char**>(words), app.h, scen.h), 0);
  EXPECT_EQ(quibGetNumeric(scen.h, "hWrite"), 1);
  // hRead is expected to be 1 as well, even though only WRITE was given.
  EXPECT_EQ(quibGetNumeric(scen.h, "hRead"), 1);
  EXPECT_EQ(quib::ItemText(scen.h, "Exe"), "/opt/viewer");
  // An empty title: the dialog manager takes the owner's text instead.
  EXPECT_NE(record().find("style=64 \"bogus\""), std::string::npos) << record();
  const char* debug[] = {"=MainProcedure", "Debug", nullptr};
  // "Debug" sets Debug in the application collection and makes the return value 1 instead of 0.
  EXPECT_EQ(ApplyCommandWords(0, 2, const_cast<char**>(debug), app.h, scen.h), 1);
  EXPECT_EQ(quibGetNumeric(app.h, "Debug"), 1);
}

TEST(Frame, SecondInstanceIsRefused) {
  // Holding the shared collection "_Stevanox_" open makes MainProcedure see another instance
  // running.
  HQUIB first = quibOpenShared("_Stevanox_");
  ASSERT_TRUE(first);
  auto scen = quib::Open("frame_scen");
  frmUseBatchPresenter("", 0);
  frmBatchClearRecord();
  char name[] = "=MainProcedure";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(MainProcedure(0, 1, argv, scen.h, 0), 0);
  char text[256] = "";
  // The message is loaded from string resource 147, so the check does not depend on its wording.
  ASSERT_TRUE(frmLoadString(147, text, sizeof text));
  EXPECT_NE(record().find(text), std::string::npos) << record();
  // Closing the shared collection keeps it from refusing MainProcedure in later tests.
  quibClose(first);
}

TEST(Frame, SettingsWrittenBack) {
  clearOptions();
  setKey("Port", "Com1");
  setKey("PortType", "RS232");
  setKey("BaudRate", "115200");
  auto data = quib::Open("frame_test");
  SettingsLoad(data.h);
  // Nothing changed: the rate stays.
  frmUseBatchPresenter("[SvxRes|M_Settings]\nset UserName \"Ada L\"\nset ShowPrintDialog 1\npress OK\n", 0);
  EXPECT_EQ(frmDoDialog(0, "SvxRes|M_Settings", 0, data.h), 1) << record();
  EXPECT_EQ(SettingsGet("BaudRate", ""), "115200");
  EXPECT_EQ(SettingsGet("User", ""), "Ada L");
  EXPECT_EQ(SettingsGet("Hoop", ""), "100*100");
  EXPECT_EQ(SettingsGet("ShowCatalog", ""), "1");
  EXPECT_EQ(plat::profileGet("Wnd2Prt", "Flags", "", kSystemProfile), "1");
  // Only the port changes: the rate of the port type is written again.
  frmUseBatchPresenter("[SvxRes|M_Settings]\nset Port Com4\nset ShowPrintDialog 0\npress OK\n", 0);
  EXPECT_EQ(frmDoDialog(0, "SvxRes|M_Settings", 0, data.h), 1) << record();
  EXPECT_EQ(SettingsGet("Port", ""), "Com4");
  // The explicit 115200 is replaced by 57600 once the port changes.
  EXPECT_EQ(SettingsGet("BaudRate", ""), "57600");
  // The default "none" tells a removed key apart from an empty one, so ShowPrintDialog 0 must take
  // Flags away.
  EXPECT_EQ(plat::profileGet("Wnd2Prt", "Flags", "none", kSystemProfile), "none");
}

}  // namespace

namespace {

TEST(Frame, MainProcedureAsksForThePortThenRunsTheMainDialog) {
  clearOptions();
  setKey("Port", "Com8");
  // The port Com8 is mapped to a path that does not exist, and the test expects the settings
  // dialog to be shown before the main dialog.
  plat::profileWriteString("Ports", "Com8", "/nonexistent/tty", kSettingsFile);
  setKey("User", "Ada");
  auto scen = quib::Open("frame_scen");
  auto perm = quib::Open("frame_perm");
  frmUseBatchPresenter("", 0);
  frmBatchClearRecord();
  char name[] = "=MainProcedure";
  char word[] = "debug";
  char* argv[] = {name, word, nullptr};
  EXPECT_EQ(MainProcedure(0, 2, argv, scen.h, perm.h), 2);  // the batch presses Exit
  std::string r = record();
  size_t settings = r.find("dialog SvxRes|M_Settings");
  // The main dialog's title carries the user name from the User key.
  size_t main = r.find("dialog SvxRes|Stevanox \"Stevanox - Ada\"");
  EXPECT_NE(settings, std::string::npos) << r;
  EXPECT_NE(main, std::string::npos) << r;
  // Comparing positions in the record checks the order of the two dialogs, not only that both
  // appeared.
  EXPECT_LT(settings, main);
  EXPECT_NE(r.find("button WriteCard #1010 greyed"), std::string::npos) << r;
  EXPECT_EQ(plat::profileGet("Package Patterns", "SvxRes", "", "FRM.INI"), "SvxRes");
  // MainProcedure must not leave NoNewThread in the scenario collection.
  EXPECT_EQ(quibGetType(scen.h, "NoNewThread"), 0u);
}

}  // namespace

namespace {

TEST(Frame, ColourDialogsAndVersionPage) {
  clearOptions();
  std::remove(plat::homePath("default.rgb").c_str());
  auto data = quib::Open("frame_test");
  // One script answers both dialogs, each in the section headed by its name. Custom2 is the second
  // colour, at bytes 4 to 6.
  frmUseBatchPresenter("[SvxRes|ColorChooser]\nset BGRed 10\npress OK\n[SvxRes|CustomColors]\nset Custom2 00ff40\npress OK\n", 0);
  EXPECT_EQ(frmDoProcedure(0, "=DP_Color", 0, data.h), 1) << record();
  EXPECT_EQ(SettingsGet("BGRed", ""), "10");
  // BGBlue was not set by the script and is expected to read 253.
  EXPECT_EQ(SettingsGet("BGBlue", ""), "253");
  // The colours are loaded before DP_DefColors runs, so the dialog starts from the set now on
  // file.
  LoadDefColors(data.h);
  EXPECT_EQ(frmDoProcedure(0, "=DP_DefColors", 0, data.h), 1) << record();
  uint8_t bytes[64];
  ASSERT_EQ(quibGetItem(data.h, "DefColors", bytes, sizeof bytes), 64u);
  // LoadLe24 reads the three bytes low byte first, giving back 0x00FF40.
  EXPECT_EQ(svx::LoadLe24(bytes + 4), 0x00FF40u);
  std::ifstream in(plat::homePath("default.rgb"), std::ios::binary);
  // The saved file must be exactly the 16 entries of 4 bytes.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}).size(), 64u);

  frmUseBatchPresenter("", 0);
  // With an empty script the About page returns 1 and fills the SvxVersion and WindowsVersion
  // items.
  EXPECT_EQ(frmDoDialog(0, "SvxRes|About", 0, data.h), 1);
  EXPECT_EQ(quib::ItemText(data.h, "SvxVersion"), SVX_VERSION);
  EXPECT_FALSE(quib::ItemText(data.h, "WindowsVersion").empty());
}

TEST(Frame, APortThatIsADevicePathStartsTheLinkOnThatDevice) {
  clearOptions();
  // A pseudo-terminal stands in for the serial device. The link is started on the slave side
  // through a symlink, and the master is kept open until the end.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The | joins the two results, so the assertion needs both calls to return 0.
  ASSERT_EQ(grantpt(master) | unlockpt(master), 0);
  // A name far longer than the start block's 8 bytes, as /dev/serial/by-id/... names are.
  std::string device = plat::homePath("usb-Stevanox_CardBox_0001-if00-port0");
  ASSERT_EQ(symlink(ptsname(master), device.c_str()), 0);
  setKey("Port", device.c_str());
  setKey("PortType", "RS232");
  EXPECT_EQ(SettingsGet("Port", "", kPortLength), device);
  ASSERT_EQ(LinkStartFromSettings(0), 1);
  // The link connects asynchronously, so the test polls for up to 300 × 10 ms = 3 s.
  for (int i = 0; i < 300 && !CurrentLinkStatus().connected; ++i) plat::sleepMs(10);
  EXPECT_TRUE(CurrentLinkStatus().connected);
  // The link reports the symlink path as it was set, not the pts path behind it.
  EXPECT_EQ(CurrentLinkStatus().devicePath, device);
  LinkStop();
  close(master);
}

}  // namespace
