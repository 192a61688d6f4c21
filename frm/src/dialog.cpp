// frmDoDialog: runs a dialog from the resource module with its own message loop.
#include <cstring>
#include <map>
#include <mutex>

#include "runtime.h"

namespace frm {
namespace {

// The mutex guards both maps. The maps only point at Dialog objects, which live on frmDoDialog's
// stack for the length of a run.
std::mutex g_mutex;
std::map<FRMDLG, Dialog*> g_dialogs;
std::map<plat::Wnd, Dialog*> g_byWindow;
FRMDLG g_nextHandle = 0xD1A00001u;

// The message is registered once, on first use.
uint32_t adviceMessage() {
  static const uint32_t msg = plat::registerWindowMessage("Quib_Advice");
  return msg;
}

// Window messages of a dialog: a command presses the control with that identifier; a change
// notice of the data collection refreshes what reads the item.
intptr_t dialogProc(plat::Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void*) {
  // A command's low 16 bits identify the button, which is pressed as not from a person, so its
  // state is not checked. For an advice on this dialog's data, lParam points at a 16-bit
  // little-endian length followed by the tag bytes, so bytes 3, 0, 'a', 'b', 'c' give the tag
  // "abc". Messages arriving after the end are ignored.
  Dialog* d = dialogOfWindow(wnd);
  if (!d || d->ended) return 0;
  if (msg == plat::kWmCommand) {
    int32_t id = int32_t(wParam & 0xFFFF);
    for (size_t i = 0; i < d->controls.size(); ++i)
      if (d->controls[i].def.id == id && d->controls[i].def.kind == FRM_KIND_BUTTON) {
        pressControl(d, int(i), false);
        break;
      }
    return 0;
  }
  if (msg == adviceMessage() && HQUIB(wParam) == d->data && lParam) {
    auto* block = reinterpret_cast<const uint8_t*>(lParam);
    uint16_t length = uint16_t(block[0] | block[1] << 8);
    dataChanged(d, std::string(reinterpret_cast<const char*>(block + 2), length));
  }
  return 0;
}

// Collections made for a run are closed at its end.
struct RunCollections {
  HQUIB madeTemp = 0, madeData = 0;
  ~RunCollections() {
    if (madeTemp) quibClose(madeTemp);
    if (madeData) quibClose(madeData);
  }
};

// Registers a running dialog and undoes everything at the end of the run.
struct DialogRun {
  Dialog* d;
  plat::Wnd madeBase = 0;
  bool counted = false;
  explicit DialogRun(Dialog* dialog) : d(dialog) {}
  // Order matters: advice is stopped and the dialog unregistered, so handle lookups fail, before
  // the window is destroyed. The depth is decremented only if it was counted. A base window made
  // for this run is destroyed last.
  ~DialogRun() {
    if (d->wnd) {
      quibRequestAdvice(d->data, d->wnd, 0);
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_dialogs.erase(d->handle);
        g_byWindow.erase(d->wnd);
      }
      forgetWindowText(d->wnd);
      plat::destroyWindow(d->wnd);
    }
    if (counted)
      if (BaseWindow* b = baseWindow(d->base)) --b->depth;
    if (madeBase) frmDestroyBaseWnd(madeBase);
  }
};

// Trailing zero bytes are stripped, so an item stored with its terminator reads back as plain
// text.
std::string itemBytes(HQUIB h, const char* tag) {
  uint32_t n = quibGetItem(h, tag, nullptr, 0);
  std::string bytes(n, '\0');
  if (n) quibGetItem(h, tag, bytes.data(), n);
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return bytes;
}

// Every early return, each reported, gives -1 and passes through DialogRun's destructor. The
// dialog is registered before setupControls and FRM_CREATE, so callbacks can already find it by
// handle. FRM_SHOWN stops early if a callback has ended the dialog.
int32_t runDialog(Dialog* d, plat::Wnd owner) {
  DialogRun run(d);
  d->base = managerWindow(owner);
  if (!d->base) {
    d->base = run.madeBase = frmCreateBaseWnd(0, "", d->temp);
    if (!d->base) {
      report(kStyleStop, "Cannot create base window");
      return -1;
    }
  }
  BaseWindow* base = baseWindow(d->base);
  if (base->depth >= kMaxDialogDepth) {
    report(kStyleStop, "MAX APPLICATION RECURSION LIMIT REACHED");
    return -1;
  }
  ++base->depth;
  run.counted = true;
  std::string error;
  if (!loadDialogDef(d->package, d->name, &d->def, &error)) {
    report(kStyleStop, "Cannot load dialog '%s|%s': %s", d->package.c_str(), d->name.c_str(), error.c_str());
    return -1;
  }
  d->wnd = plat::createWindow(dialogProc, nullptr);
  if (!d->wnd) {
    report(kStyleStop, "Cannot create base window");
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    d->handle = g_nextHandle++;
    g_dialogs[d->handle] = d;
    g_byWindow[d->wnd] = d;
  }
  setWindowText(d->wnd, substituteArgs(d, d->def.title));
  quibRequestAdvice(d->data, d->wnd, 1);
  setupControls(d);
  for (size_t i = 0; i < d->controls.size(); ++i) sendToControl(d, int(i), FRM_CREATE, 0, 0);
  refreshAll(d);
  presenter().showDialog(presenter().context, d);
  for (size_t i = 0; i < d->controls.size() && !d->ended; ++i) sendToControl(d, int(i), FRM_SHOWN, 0, 0);
  if (!d->ended) refreshButtons(d);
  // pumpMessages with 0 ms only handles queued messages, and the presenter does the waiting. A
  // quit message ends the loop.
  while (!d->ended) {
    if (!pumpMessages(d, 0)) break;
    presenter().wait(presenter().context, d);
  }
  for (size_t i = 0; i < d->controls.size(); ++i) sendToControl(d, int(i), FRM_DESTROY, 0, 0);
  presenter().closeDialog(presenter().context, d);
  teardownControls(d);
  return d->result;
}

}  // namespace

Dialog* findDialog(FRMDLG handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_dialogs.find(handle);
  return it == g_dialogs.end() ? nullptr : it->second;
}

Dialog* dialogOfWindow(plat::Wnd wnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_byWindow.find(wnd);
  return it == g_byWindow.end() ? nullptr : it->second;
}

// This only marks the dialog; runDialog's loop sees the mark and finishes. A null conclusion
// leaves _conclusion unchanged.
void endDialog(Dialog* d, int32_t result, const char* conclusion) {
  if (conclusion && !quibSetString(d->temp, "_conclusion", conclusion)) report(kStyleStop, "Cannot set _conclusion");
  d->ended = true;
  d->result = result;
}

// Dispatches queued messages, then waits up to ms in total for more. A quit message is posted
// again so outer loops see it too, and the dialog ends with 2. Returns true while the dialog is
// still running.
bool pumpMessages(Dialog* d, uint32_t ms) {
  uint32_t start = plat::tickCount();
  plat::Message m;
  while (!d->ended) {
    while (!d->ended && plat::peekMessage(&m, true)) {
      if (m.msg == plat::kWmQuit) {  // the program is closing: leave as cancelled, pass it on
        plat::postQuitMessage(int(m.wParam));
        endDialog(d, 2, nullptr);
        return false;
      }
      plat::dispatchMessage(m);
    }
    uint32_t spent = plat::tickCount() - start;
    if (d->ended || spent >= ms) break;
    if (plat::getMessage(&m, ms - spent)) plat::dispatchMessage(m);
    else if (m.msg == plat::kWmQuit) {
      plat::postQuitMessage(int(m.wParam));
      endDialog(d, 2, nullptr);
    }
  }
  return !d->ended;
}

}  // namespace frm

extern "C" {

// If the same collection is passed for both, temp is replaced by a fresh one. Missing collections
// are opened for this run and closed when it returns. A non-empty path is stored as _dialogpath
// with its terminator; an empty path reuses the stored one. A bare name takes the owner dialog's
// package if the owner is a running dialog's window, and otherwise SvxRes.
int32_t frmDoDialog(FRMWND owner, const char* path, HQUIB temp, HQUIB data) {
  using namespace frm;
  if (temp == data) temp = 0;
  RunCollections made;
  if (!temp && !(temp = made.madeTemp = quibOpen("frm.dll:DoDialog_temp"))) {
    report(kStyleStop, "Low on memory: %s", "hScen");
    return -1;
  }
  if (!data && !(data = made.madeData = quibOpen("frm.dll:DoDialog_perm"))) {
    report(kStyleStop, "Low on memory: %s", "hPerm");
    return -1;
  }
  std::string dialogPath = path ? path : "";
  if (!dialogPath.empty()) {
    if (!quibSetItem(temp, "_dialogpath", dialogPath.c_str(), int32_t(dialogPath.size() + 1))) {
      report(kStyleStop, "Low on memory: %s", "DialogTag");
      return -1;
    }
  } else {
    dialogPath = itemBytes(temp, "_dialogpath");
  }
  Dialog d;
  d.temp = temp;
  d.data = data;
  d.path = dialogPath;
  Command cmd = splitCommand(dialogPath.c_str());
  Dialog* caller = dialogOfWindow(owner);
  std::string full = fullName(cmd.first, caller ? caller->package + "|" : "SvxRes|");
  d.package = packageOf(full);
  d.name = nameOf(full);
  d.args = cmd.args;
  if (d.name.empty() || d.package == "=") {
    report(kStyleStop, "Cannot load dialog '%s': %s", dialogPath.c_str(), "no dialog name");
    return -1;
  }
  return runDialog(&d, owner);
}

// 1 gives data, 2 temp, 3 the window and 4 the base window. Anything else, or an unknown dialog,
// gives 0.
uint32_t frmGetInfo(FRMDLG dlg, int32_t what) {
  frm::Dialog* d = frm::findDialog(dlg);
  if (!d) return 0;
  switch (what) {
    case 1: return d->data;
    case 2: return d->temp;
    case 3: return d->wnd;
    case 4: return d->base;
    default: return 0;
  }
}

void frmEndDialog(FRMDLG dlg, int32_t result, const char* conclusion) {
  if (frm::Dialog* d = frm::findDialog(dlg)) frm::endDialog(d, result, conclusion);
}

// "." reads the clipboard, and a leading '?' suppresses the report. A bare name takes the dialog's
// package, or "=" without a dialog. The file must start with a 16-bit little-endian length, so
// bytes 4, 1 mean 260 bytes follow. A file under two bytes, or a length beyond the rest of the
// file, gives 0.
HTABLE frmLoadTable(FRMDLG dlg, const char* name) {
  using namespace frm;
  Dialog* d = findDialog(dlg);
  if (!name) return 0;
  if (std::strcmp(name, ".") == 0) return tableDataFromClipboard(d ? d->wnd : 0);
  bool quiet = name[0] == '?';
  std::string full = fullName(quiet ? name + 1 : name, d ? d->package + "|" : "=");
  std::string package = packageOf(full), bytes;
  if (!readResourceFile(package, nameOf(full) + ".tbl", &bytes)) {
    if (!quiet) report(kStyleStop, "%s, package='%s':\nLoading DLL='%s' gives system error = %lu", "Loading module of Table",
                       package.c_str(), (nameOf(full) + ".tbl").c_str(), 2ul);
    return 0;
  }
  if (bytes.size() < 2) return 0;
  uint32_t length = uint8_t(bytes[0]) | uint32_t(uint8_t(bytes[1])) << 8;
  if (length > bytes.size() - 2) return 0;
  return tableLoad(bytes.data() + 2, length, 0, 0, 0);
}

}  // extern "C"
