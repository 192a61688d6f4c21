// Message boxes, beeps and the clipboard, routed to whichever presenter is installed.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "ini.h"
#include "plat/plat.h"

namespace plat {

namespace {

int defaultMessageBox(Wnd, const char* text, const char* title, uint32_t style) {
  std::fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
  return defaultButtonFor(style);
}

std::atomic<MessageBoxFn> g_messageBox{defaultMessageBox};

std::mutex g_clipMutex;
std::string g_clipText;
bool g_clipUnwritten = false;  // the last text could not be mirrored to the file

constexpr const char* kClipboardFile = "clipboard.txt";

}  // namespace

MessageBoxFn setMessageBoxHandler(MessageBoxFn fn) {
  return g_messageBox.exchange(fn ? fn : defaultMessageBox);
}

int messageBox(Wnd owner, const char* text, const char* title, uint32_t style) {
  return g_messageBox.load()(owner, text, title, style);
}

// The buttons of each box kind (the style's low four bits) in the order shown; bits 8-11
// pick the default among them, the first when the choice names no button.
int defaultButtonFor(uint32_t style) {
  static const int kButtons[][3] = {
      {kIdOk, 0, 0},                     // OK
      {kIdOk, kIdCancel, 0},             // OK, Cancel
      {kIdAbort, kIdRetry, kIdIgnore},   // Abort, Retry, Ignore
      {kIdYes, kIdNo, kIdCancel},        // Yes, No, Cancel
      {kIdYes, kIdNo, 0},                // Yes, No
      {kIdRetry, kIdCancel, 0},          // Retry, Cancel
  };
  uint32_t kind = style & 0xF;
  if (kind >= sizeof kButtons / sizeof kButtons[0]) kind = 0;
  uint32_t pick = (style >> 8) & 0xF;
  if (pick < 3 && kButtons[kind][pick] != 0) return kButtons[kind][pick];
  return kButtons[kind][0];
}

void beep() {
  if (isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

bool clipboardSetText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_clipMutex);
  g_clipText = text;
  g_clipUnwritten = !ini::writeFileAtomic(homePath(kClipboardFile), text);
  return !g_clipUnwritten;
}

bool clipboardGetText(std::string* text) {
  std::lock_guard<std::mutex> lock(g_clipMutex);
  std::ifstream in(homePath(kClipboardFile), std::ios::binary);
  if (in) {
    std::ostringstream data;
    data << in.rdbuf();
    if (text) *text = data.str();
    return true;
  }
  // When the file could not be written, this process still sees its own copy.
  if (!g_clipUnwritten) return false;
  if (text) *text = g_clipText;
  return true;
}

}  // namespace plat
