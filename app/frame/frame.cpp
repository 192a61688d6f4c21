// The application frame and the main procedure: command line, monitor registration, base
// window, the application collection filled from the settings file, the communication thread
// and the main dialog.
#include "frame/frame.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "frame/settings.h"
#include "frame/standins.h"
#include "link/commthread.h"
#include "link/identify.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "plat/serial.h"
#include "items.h"

using namespace svx::frame;
using namespace svx::link;

namespace svx::frame {

namespace {

// Runs the application's start-up and shut-down around its main dialog. FrameRunWith joins argv
// into one line and parses the /m:, /a: and /d switches. It then registers with the monitor,
// creates the base window, opens the permanent collection, calls the main procedure with the
// remaining words, and undoes those steps afterwards. MainProcedure loads the resource module,
// refuses a second instance by the share count of a shared collection, and fills that collection
// from the filter list and settings file. It then makes sure a port exists, starts the link and
// runs the main dialog, and at the end writes settings back and stops the link.
constexpr uint32_t kStyleYesNoWarning = 4 | 48;
constexpr uint32_t kTextSecondInstance = 147;
constexpr uint32_t kTextNoThread = 205;
constexpr uint32_t kCaptionStevanox = 1;
// How long shut-down waits for the communication thread to end, in milliseconds.
constexpr uint32_t kLinkEndWaitMs = 3000;
constexpr size_t kMaxKeyCopy = 3;  // "make" and "media" keep their first three characters

// The ids the frame was started with, for appGethAppl.
uint32_t g_monitorId = 0;
uint16_t g_applId = 0;

bool isDirectory(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The resource module is a folder here; a name with a '/' is a path.
bool resourceModuleExists(const std::string& name) {
  // A name without '/' is looked up as a data file first.
  return isDirectory(name.find('/') != std::string::npos ? name : plat::findDataFile(name));
}

std::string baseName(const std::string& path) {
  // With no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole path is kept. A
  // leading dot is not taken as an extension: "dir/SvxRes.x" gives "SvxRes", while ".cfg" stays
  // whole.
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Step 1 of the main procedure: the module named in "frm.ini", else "SvxRes" (then recorded).
std::string loadResourceModule() {
  // A frm.ini entry that names a missing module falls back to SvxRes, which is written back so
  // that the next start finds it. The result is empty when neither module exists.
  char buffer[256];
  plat::profileGetString("Package Patterns", "SvxRes", "", buffer, sizeof buffer, kFrmIni);
  if (buffer[0] && resourceModuleExists(buffer)) return buffer;
  if (!resourceModuleExists("SvxRes")) return "";
  plat::profileWriteString("Package Patterns", "SvxRes", "SvxRes", kFrmIni);
  return "SvxRes";
}

// The port named by the settings can be opened at all (no rights asked for).
bool portExists(const std::string& port) {
  std::string path = plat::serialDevicePath(port);
  if (path.empty()) return false;
  // O_PATH only reaches the file without reading or writing it, so only the presence of the device
  // node is tested.
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void writeFirstChars(HQUIB app, const char* tag, const char* key) {
  if (!quibGetType(app, tag)) return;
  // Nothing is written when the item is missing; otherwise at most the first three characters are
  // kept, so "media1x" is stored as "med".
  std::string v = quib::ItemText(app, tag).substr(0, kMaxKeyCopy);
  plat::profileWriteString(kOptions, key, v.c_str(), kSettingsFile);
}

}  // namespace

// Runs of separators give no empty tokens, and quotes have no meaning, so a quoted name containing
// a blank splits in two.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : line) {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

FrameArgs ParseFrameArgs(const std::vector<std::string>& tokens) {
  FrameArgs a;
  for (const std::string& t : tokens) {
    // strtoul stops at the first non-digit and gives 0 when there is none. The value is then cut
    // to the field's width, so "/a:70000" stores 70000 − 65536 = 4464. Other tokens beyond
    // kMaxArguments are dropped.
    if (t.compare(0, 3, "/m:") == 0) a.monitorId = uint32_t(std::strtoul(t.c_str() + 3, nullptr, 10));
    else if (t.compare(0, 3, "/a:") == 0) a.applId = uint16_t(std::strtoul(t.c_str() + 3, nullptr, 10));
    else if (t == "/d") a.debugStart = true;
    else if (a.args.size() < kMaxArguments) a.args.push_back(t);
  }
  return a;
}

int32_t FrameDebugStart(FrameArgs* args) {
  if (!args->debugStart) return 1;
  // /d must come alone. The real switches and words are then taken from the Monitor CmdLine entry
  // of the system profile, and debugStart stays set on the new arguments.
  if (args->monitorId || args->applId || !args->args.empty()) {
    frmDoMessage(0, 16, "ERROR", "/d option must be used alone");
    return 0;
  }
  char line[1024];
  plat::profileGetString("Monitor", "CmdLine", "", line, sizeof line, kSystemProfile);
  FrameArgs again = ParseFrameArgs(SplitCommandLine(line));
  again.debugStart = true;
  *args = again;
  return 1;
}

int32_t ApplyCommandWords(FRMWND owner, int32_t argc, char** argv, HQUIB app, HQUIB scen) {
  int32_t debug = 0;
  // argv[0] is skipped because FrameRunWith puts "=MainProcedure" there, and a null entry ends the
  // words early. Words compare without case, and an unknown word is only shown in a message.
  for (int32_t i = 1; i < argc && argv[i]; ++i) {
    const char* w = argv[i];
    if (strcasecmp(w, "debug") == 0) {
      quibSetNumeric(app, "Debug", 1);
      debug = 1;
    } else if (strcasecmp(w, "write") == 0) {
      quibSetNumeric(scen, "hWrite", 1);
    } else if (strcasecmp(w, "read") == 0) {
      quibSetNumeric(scen, "hRead", 1);
    } else if (strncasecmp(w, "exe=", 4) == 0) {
      // "exe=" also turns on reading, besides storing the text after the '='.
      quibSetNumeric(scen, "hRead", 1);
      quibSetString(scen, "Exe", w + 4);
    } else {
      frmDoMessage(owner, kStyleInformation, "", w);
    }
  }
  return debug;
}

}  // namespace svx::frame

extern "C" int32_t MainProcedure(FRMWND wnd, int32_t argc, char** argv, HQUIB scen, HQUIB) {
  std::string module = loadResourceModule();
  if (module.empty()) {
    frmDoMessage(wnd, kStyleExclamation, "Stevanox", "Resource file missing, please reinstall");
    return 0;
  }
  quib::Collection app{quibOpenShared("_Stevanox_")};
  if (!app.h) return -1;
  // The collection is shared by name, so a second running copy sees a share count of at least 2
  // and stops here with 0.
  if (quibGetShareCount(app.h) >= 2) {
    frmDoMessageEx(wnd, kStyleExclamation, kCaptionStevanox, kTextSecondInstance);
    return 0;
  }
  // Only the module's name without its folders and extension is stored: "res/SvxRes.d" gives
  // "SvxRes".
  quibSetString(app.h, "SvxRes", baseName(module).c_str());
  ReadFilterList();
  WriteFilterList();
  quibSetNumeric(app.h, "bUSB", SupportBoxOnUsb());
  quibSetNumeric(scen, "hWrite", 0);
  quibSetNumeric(scen, "hRead", 0);
  // The settings key counts only when the command line did not ask for debugging.
  if (!ApplyCommandWords(wnd, argc, argv, app.h, scen))
    quibSetNumeric(app.h, "Debug", plat::profileGetInt(kOptions, "Debug", 0, kSettingsFile));
  SettingsLoad(app.h);
  // Without a usable port, the settings dialog runs with NoNewThread set. Port and PortType are
  // then read again from the settings file, defaulting to Com1 and 0.
  if (!portExists(quib::ItemText(app.h, "Port"))) {
    quibSetNumeric(scen, "NoNewThread", 1);
    frmDoProcedure(wnd, "=DP_Settings", scen, app.h);
    RemoveItem(scen, "NoNewThread");
    quibSetString(app.h, "Port", SettingsGet("Port", "Com1", kPortLength).c_str());
    quibSetString(app.h, "PortType", SettingsGet("PortType", "0", kPortTypeLength).c_str());
  }
  // The link must be running before the main dialog. A failure returns -1, which FrameRunWith
  // reports as an application failure and turns into exit code 1.
  if (!LinkStartFromSettings(wnd)) {
    frmDoMessageEx(wnd, kStyleExclamation, kCaptionStevanox, kTextNoThread);
    return -1;
  }
  LoadDefColors(app.h);
  std::string user = SettingsGet("User", "Unknown");
  // The dialog path names the resource module and the dialog, with the user's name from the
  // settings in double quotes.
  std::string path = "SvxRes|Stevanox \"" + user + "\"";
  int32_t result = frmDoDialog(wnd, path.c_str(), scen, app.h);
  writeFirstChars(app.h, "make", items::kMake);
  writeFirstChars(app.h, "media", "Media");
  std::string svxRes = quib::ItemText(app.h, "SvxRes");
  // Only a SvxRes item longer than one character is recorded in frm.ini.
  if (svxRes.size() > 1) plat::profileWriteString("Package Patterns", "SvxRes", svxRes.c_str(), kFrmIni);
  SupportShutdown();
  LinkStop();
  // Stopping the link only asks the thread to end; this waits for it for at most kLinkEndWaitMs.
  linkWaitEnded(kLinkEndWaitMs);
  return result;
}

namespace svx::frame {

int FrameRun(int argc, char** argv) { return FrameRunWith(argc, argv, MainProcedure, "Stevanox"); }

}  // namespace svx::frame

extern "C" int32_t appGethAppl(uint32_t* monitorId, uint16_t* applId) {
  // Reports the ids stored by FrameRunWith; both are zero before it runs or when either id was
  // missing.
  if (monitorId) *monitorId = g_monitorId;
  if (applId) *applId = g_applId;
  return 1;
}

namespace svx::frame {

int FrameRunWith(int argc, char** argv, FRMPROCEDURE mainProcedure, const char* title) {
  std::string line;
  // argv is rejoined with single blanks so that one tokenizer serves both the command line and the
  // profile's CmdLine entry. An argument that holds a blank therefore becomes two tokens.
  for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + argv[i];
  FrameArgs args = ParseFrameArgs(SplitCommandLine(line));
  if (!FrameDebugStart(&args)) return 1;
  // Both ids are needed. If either is missing, both are zeroed, and a /d start asks whether to go
  // on without the monitor.
  if (!args.monitorId || !args.applId) {
    args.monitorId = 0;
    args.applId = 0;
    if (args.debugStart &&
        plat::messageBox(0, "Debugging while Monitor is not running.  \nContinue?", "WARNING", kStyleYesNoWarning) ==
            plat::kIdNo)
      return 1;
  }
  g_monitorId = args.monitorId;
  g_applId = args.applId;
  monStartAppl(args.monitorId, args.applId, plat::threadId(), nullptr, 0);
  HQUIB scen = quibOpen("ScenMain:Scen");
  if (scen) scenGetDialogXY(scen);
  char quibName[64];
  // A name from the monitor selects a shared permanent collection; otherwise a private one is
  // opened.
  bool named = monGetQuibName(args.monitorId, args.applId, quibName, sizeof quibName) > 0 && quibName[0];
  FRMWND base = frmCreateBaseWnd(0, title, scen);
  scenRegisterSwitchToMenu(base);
  scenRegisterHideMenu(base);
  // Built like a C argv: "=MainProcedure", the kept words, then a null. The pointers point into
  // words, which outlives the call.
  std::vector<std::string> words{"=MainProcedure"};
  words.insert(words.end(), args.args.begin(), args.args.end());
  std::vector<char*> vector;
  for (std::string& w : words) vector.push_back(w.data());
  vector.push_back(nullptr);
  HQUIB perm = named ? quibOpenShared(quibName) : quibOpen("appmain:Perm");
  int32_t result = perm ? mainProcedure(base, int32_t(words.size()), vector.data(), scen, perm) : -1;
  if (perm) quibClose(perm);
  // A missing permanent collection and a -1 result are both reported.
  if (!perm || result == -1) frmDoMessage(base, kStyleExclamation, "Startup", "Application failure");
  // The exit handler's work.
  if (base) frmDestroyBaseWnd(base);
  scenUnregisterSwitchToMenu(base);
  scenUnregisterHideMenu(base);
  if (scen) {
    scenSaveDialogXY(scen);
    quibClose(scen);
  }
  monQuitAppl(args.monitorId, args.applId);
  // Only -1 gives exit code 1; every other result gives 0, including a refused second instance.
  return result == -1 ? 1 : 0;
}

}  // namespace svx::frame
