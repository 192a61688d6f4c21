// The settings dialogs and the small callbacks of the main dialog.
#include <strings.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frame/frame.h"
#include "frame/settings.h"
#include "link/box_finder.h"
#include "link/commthread.h"
#include "link/identify.h"
#include "link/msgqueue.h"
#include "link/runner.h"
#include "plat/bytes.h"
#include "plat/plat.h"
#include "plat/serial.h"

using namespace svx::frame;
using namespace svx::link;

namespace svx::frame {

namespace {

// Pause after posting "quit" in LinkStop and after a restart in DP_Settings.
constexpr uint32_t kStopPauseMs = 100;

void writeKey(const char* key, const std::string& value) {
  plat::profileWriteString(kOptions, key, value.c_str(), kSettingsFile);
}

// Any non-zero numeric item is written as "1".
void writeFlag(HQUIB data, const char* tag, const char* key) { writeKey(key, quibGetNumeric(data, tag) ? "1" : "0"); }

// Case-insensitive; any other port type returns null and the caller leaves "BaudRate" unchanged.
const char* baudRateFor(const std::string& portType) {
  if (strcasecmp(portType.c_str(), "RS232") == 0) return "57600";
  if (strcasecmp(portType.c_str(), "USB") == 0) return "460800";
  if (strcasecmp(portType.c_str(), "Converter") == 0) return "57600";
  return nullptr;
}

// Clamps to 0..255, so -5 is written as "0" and 300 as "255".
std::string componentText(int32_t v) { return std::to_string(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Posts "quit", pauses, drains every message still waiting in kLinkQueue, then calls
// linkWaitEnded(2000).
void LinkStop() {
  msgPost(kLinkQueue, kReplyQueue, "quit", 4);
  plat::sleepMs(kStopPauseMs);
  while (msgReceive(kLinkQueue, 0, 1, nullptr) != MSG_NO_MESSAGE) {
  }
  linkWaitEnded(2000);
}

// Reads "Port" and "PortType" with the same lengths the settings dialog uses; only a linkStart
// result of exactly 1 counts as started.
int32_t LinkStartFromSettings(FRMWND owner) {
  std::string port = LinkPortName(SettingsGet("Port", "Com1", kPortLength));
  std::string type = SettingsGet("PortType", "0", kPortTypeLength);
  uint8_t block[kStartBlockSize];
  linkMakeStartBlock(block, owner, port.c_str(), type.c_str(), uint32_t(SettingsBufferSize(type)));
  return linkStart(block) == 1 ? 1 : 0;
}

}  // namespace svx::frame

extern "C" {

// The link is stopped before the dialog and restarted afterwards whatever the dialog returned,
// unless temp holds a "NoNewThread" item. A failed restart shows message 205 and returns -1
// instead of the dialog result.
int32_t DP_Settings(FRMWND wnd, int32_t, char**, HQUIB temp, HQUIB data) {
  LinkStop();
  FinderStorePorts(data, plat::serialListPorts());
  // Removable drives have no letters here; the list stays empty and "Floppy" as it is.
  StoreColumnTable(data, "Drives", "Floppy", {});
  int32_t result = frmDoDialog(wnd, "SvxRes|M_Settings", temp, data);
  // "Ports" exists only while the dialog runs; it was filled by FinderStorePorts above.
  RemoveItem(data, "Ports");
  if (!quibGetType(temp, "NoNewThread")) {
    int32_t started = LinkStartFromSettings(wnd);
    plat::sleepMs(kStopPauseMs);
    if (!started) {
      frmDoMessageEx(wnd, kStyleExclamation, 1, 205);
      return -1;
    }
  }
  return result;
}

// Runs the default handling first and writes the settings only for FRM_PRESSED.
int32_t CB_Settings(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  int32_t result = frmCtlDefProc(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return result;
  HQUIB data = DialogData(dlg);
  std::string portType = quib::ItemText(data, "PortType"), port = quib::ItemText(data, "Port");
  // "BaudRate" is rewritten only when port or port type differs from the file, so a baud rate set
  // by hand survives an unchanged port.
  if (portType != SettingsGet("PortType", "", kPortTypeLength) || port != SettingsGet("Port", "", kPortLength)) {
    writeKey("PortType", portType);
    if (const char* baud = baudRateFor(portType)) writeKey("BaudRate", baud);
  }
  writeKey("Port", port);
  std::string floppy = quib::ItemText(data, "Floppy");
  // Empty "Floppy" and "Language" values are not written, so the file keeps its earlier value.
  if (!floppy.empty()) writeKey("Floppy", floppy);
  writeKey("Hoop", quib::ItemText(data, "Size"));
  writeKey("HoopMake", quib::ItemText(data, "Hoop_Make"));
  writeKey("BmpOptions", quib::ItemText(data, "BmpOptions"));
  writeKey("BmpOptionss", std::to_string(quibGetNumeric(data, "BmpOptionss")));
  bool print = quibGetNumeric(data, "ShowPrintDialog") != 0;
  writeKey("ShowPrintDialog", print ? "1" : "0");
  // Also records the print-dialog choice under "Wnd2Prt" in kSystemProfile, with a null value when
  // it is off.
  plat::profileWriteString("Wnd2Prt", "Flags", print ? "1" : nullptr, kSystemProfile);
  writeFlag(data, "ShowJumps", "ShowJumps");
  writeFlag(data, "CloseAfterTransfer", "CloseAfterTransfer");
  writeFlag(data, "ShowCatalog", "ShowCatalog");
  std::string language = quib::ItemText(data, "Language");
  if (!language.empty()) writeKey("Language", language);
  // Only this write is checked; the message carries errno as left by the failed write.
  if (!plat::profileWriteString(kOptions, "User", quib::ItemText(data, "UserName").c_str(), kSettingsFile)) {
    char text[64];
    std::snprintf(text, sizeof text, "Cannot set User Name, error #%d", errno);
    frmDoMessage(DialogWindow(dlg), kStyleExclamation, "Settings", text);
  }
  return result;
}

// Returns -1 when the collection cannot be opened, 1 after OK, and 2 for any other dialog result.
// Each component defaults to 253 when the file has no value.
int32_t DP_Color(FRMWND wnd, int32_t, char**, HQUIB, HQUIB) {
  HQUIB chooser = quibOpen("Stevanox:Color");
  if (!chooser) return -1;
  for (const char* key : {"BGRed", "BGGreen", "BGBlue"})
    quibSetNumeric(chooser, key, plat::profileGetInt(kOptions, key, 253, kSettingsFile));
  int32_t result = frmDoDialog(wnd, "SvxRes|ColorChooser", 0, chooser);
  if (result == 1)
    for (const char* key : {"BGRed", "BGGreen", "BGBlue"}) writeKey(key, componentText(quibGetNumeric(chooser, key)));
  quibClose(chooser);
  return result == 1 ? 1 : 2;
}

// Starts from the built-in colours and takes the "DefColors" item only when it yields exactly 64
// bytes.
int32_t DP_DefColors(FRMWND wnd, int32_t, char**, HQUIB, HQUIB data) {
  uint32_t colours[16];
  std::memcpy(colours, kBuiltInColours, sizeof colours);
  uint8_t bytes[64];
  if (quibGetItem(data, "DefColors", bytes, sizeof bytes) == sizeof bytes)
    for (size_t i = 0; i < 16; ++i)
      colours[i] = svx::LoadLe32(bytes + 4 * i);
  HQUIB chooser = quibOpen("Stevanox:DefColors");
  if (!chooser) return -1;
  char tag[16], text[16];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(tag, sizeof tag, "Custom%d", i + 1);
    // Shown as six hex digits with the top byte dropped, so 0x0000FF appears as "0000FF".
    std::snprintf(text, sizeof text, "%06X", colours[i] & 0xFFFFFF);
    quibSetString(chooser, tag, text);
  }
  int32_t result = frmDoDialog(wnd, "SvxRes|CustomColors", 0, chooser);
  if (result == 1) {
    for (int i = 0; i < 16; ++i) {
      std::snprintf(tag, sizeof tag, "Custom%d", i + 1);
      std::string v = quib::ItemText(chooser, tag);
      uint32_t value = 0;
      // An empty field, one longer than six characters, or one HexValue rejects keeps the colour
      // shown.
      if (v.size() <= 6 && !v.empty() && HexValue(v.data(), v.size(), &value)) colours[i] = value;
    }
    SaveDefColors(colours);
    // Reloads from the file, so "DefColors" holds what was saved; if the save failed it gets
    // whatever LoadDefColors finds there.
    LoadDefColors(data);
  }
  quibClose(chooser);
  return result == 1 ? 1 : 2;
}

int32_t CB_SvxVersion(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  // Filled before the default handling so the dialog shows both texts; if uname fails
  // "WindowsVersion" stays as it was.
  if (code == FRM_CREATE || code == FRM_SHOWN) {
    HQUIB data = DialogData(dlg);
    quibSetString(data, "SvxVersion", SVX_VERSION);
    utsname u{};
    if (uname(&u) == 0) {
      std::string system = std::string(u.sysname) + " " + u.release + " (" + u.machine + ")";
      quibSetString(data, "WindowsVersion", system.c_str());
    }
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t CB_hWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  // Each flagged item in the temp collection is removed before its button is pressed, so a press
  // happens once per flag; "hWrite" is handled before "hRead".
  if (code == FRM_BTNSTATE) {
    HQUIB scen = DialogTemp(dlg);
    for (auto [item, button] : {std::pair{"hWrite", "WriteCard"}, {"hRead", "ReadCard"}}) {
      if (!quibGetNumeric(scen, item)) continue;
      RemoveItem(scen, item);
      int32_t i = frmGetIndexFromTag(dlg, button);
      if (i >= 0) RunnerPress(dlg, i);
    }
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t CB_HelpContents(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  // Presses are not passed on to the default handling; an absent or empty help file gets a
  // fallback text.
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  std::string path = plat::findDataFile("Stevanox-help.txt");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty()) text = "The help text Stevanox-help.txt is missing.";
  frmDoMessage(DialogWindow(dlg), kStyleInformation, "Stevanox Help", text.c_str());
  return -2;
}

int32_t CB_HelpOnHelp(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  frmDoMessage(DialogWindow(dlg), kStyleInformation, "Help on Help",
               "Help shows a short text about the program. Press Help in the main dialog to read it.");
  return -2;
}

}  // extern "C"
