// Base windows, window texts and the dialog manager's own messages.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

#include "runtime.h"

namespace frm {

namespace {
// One lock guards both maps below, so a base window and its text are always added and dropped
// together under it.
std::mutex g_mutex;
std::map<plat::Wnd, std::unique_ptr<BaseWindow>> g_bases;
std::map<plat::Wnd, std::string> g_texts;

// Base windows only anchor dialogs, so their procedure answers every message with 0.
intptr_t baseProc(plat::Wnd, uint32_t, uintptr_t, intptr_t, void*) { return 0; }
}  // namespace

// The text is formatted into a 2048-byte buffer, and vsnprintf cuts off anything longer. It is
// then shown as a message with no owner window and the runtime's title.
void report(uint32_t style, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  frmDoMessage(0, style, kFrmTitle, text);
}

BaseWindow* baseWindow(plat::Wnd wnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_bases.find(wnd);
  return it == g_bases.end() ? nullptr : it->second.get();
}

// Resolves to the owner itself when it is a registered base window, otherwise to the base of the
// dialog that owns that window. Null or unknown owners give 0.
plat::Wnd managerWindow(plat::Wnd owner) {
  if (owner == 0) return 0;
  if (baseWindow(owner)) return owner;
  if (Dialog* d = dialogOfWindow(owner)) return d->base;
  return 0;
}

void setWindowText(plat::Wnd wnd, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_texts[wnd] = text;
}

bool getWindowText(plat::Wnd wnd, std::string* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_texts.find(wnd);
  if (it == g_texts.end()) return false;
  *text = it->second;
  return true;
}

void forgetWindowText(plat::Wnd wnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_texts.erase(wnd);
}

}  // namespace frm

extern "C" {

// The owner is ignored. The base is registered before its text is set, and a null title is stored
// as an empty text.
FRMWND frmCreateBaseWnd(FRMWND owner, const char* title, HQUIB temp) {
  (void)owner;
  plat::Wnd wnd = plat::createWindow(frm::baseProc, nullptr);
  if (!wnd) return 0;
  auto base = std::make_unique<frm::BaseWindow>();
  base->wnd = wnd;
  base->temp = temp;
  {
    std::lock_guard<std::mutex> lock(frm::g_mutex);
    frm::g_bases[wnd] = std::move(base);
  }
  frm::setWindowText(wnd, title ? title : "");
  return wnd;
}

void frmDestroyBaseWnd(FRMWND wnd) {
  {
    std::lock_guard<std::mutex> lock(frm::g_mutex);
    // An unregistered handle returns here without destroying anything. The platform window is
    // destroyed only after the lock is released.
    if (!frm::g_bases.erase(wnd)) return;
    frm::g_texts.erase(wnd);
  }
  plat::destroyWindow(wnd);
}

}  // extern "C"
