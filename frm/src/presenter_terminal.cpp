// The terminal presenter: a plain text front end for a person. It lists the controls by
// number; "N" presses button N, "N=text" sets field N (or selects row text of list N),
// "q" cancels the dialog. Window messages are served while it waits for a line.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime.h"

namespace frm {
namespace {

constexpr int kPollMs = 50;

std::string g_pending;  // bytes read from stdin beyond the last line handed out
bool g_eof = false;

bool takeLine(std::string* line) {
  size_t nl = g_pending.find('\n');
  if (nl == std::string::npos) {
    if (!g_eof || g_pending.empty()) return false;
    nl = g_pending.size();  // the last line has no newline
  }
  *line = g_pending.substr(0, nl);
  g_pending.erase(0, nl < g_pending.size() ? nl + 1 : nl);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// Reads a line from stdin while the dialog's messages are served. False at end of input or
// when the dialog ended meanwhile. Reads the descriptor itself so that poll never waits
// while a line sits in a buffer.
bool readLine(Dialog* d, std::string* line) {
  while (true) {
    if (takeLine(line)) return true;
    if (g_eof || (d && d->ended)) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, kPollMs) > 0) {
      char chunk[512];
      ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) g_eof = true;
      else g_pending.append(chunk, size_t(n));
      continue;
    }
    if (d && !pumpMessages(d, 0)) return false;
  }
}

constexpr int32_t kRowsShown = 20;

// The rows of a list or table under its line, the selected one marked, so that a person can
// choose a row by its number ("N=row").
void printRows(Dialog* d, const Control& c) {
  const char* tag = c.def.item.c_str();
  const int32_t rows = quibTableRowCount(d->data, tag);
  const int32_t col = c.def.column.empty() ? 0 : quibTableGetColIndex(d->data, tag, c.def.column.c_str());
  for (int32_t r = 0; r < rows && r < kRowsShown && col >= 0; ++r) {
    char buf[1024] = "";
    quibTableGetField(d->data, tag, r, col, buf, sizeof buf);
    std::printf("      %c%d %s\n", r == c.selection ? '*' : ' ', r, buf);
  }
  if (rows > kRowsShown) std::printf("      (%d more)\n", rows - kRowsShown);
}

void printControls(Dialog* d) {
  std::string title;
  getWindowText(d->wnd, &title);
  std::printf("\n== %s ==\n", title.c_str());
  for (size_t i = 0; i < d->controls.size(); ++i) {
    const Control& c = d->controls[i];
    bool button = c.def.kind == FRM_KIND_BUTTON;
    if ((button && c.state == FRM_STATE_INVISIBLE) || (!button && c.access == FRM_ACCESS_INVISIBLE)) continue;
    if (button)
      std::printf(" %2zu. [%s]%s\n", i + 1, c.def.text.c_str(), c.state == FRM_STATE_GREYED ? " (greyed)" : "");
    else if (c.def.kind == FRM_KIND_STATIC)
      std::printf(" %2zu. %s\n", i + 1, c.text.c_str());
    else
      std::printf(" %2zu. %s: %s%s%s\n", i + 1,
                  c.def.text.empty() ? c.def.tag.c_str() : substituteArgs(d, c.def.text).c_str(), c.text.c_str(), c.access == FRM_ACCESS_GREYED ? " (greyed)" : "",
                  c.flags & kFlagInvalid ? " (invalid)" : "");
    if (c.def.kind == FRM_KIND_LIST || c.def.kind == FRM_KIND_TABLE) printRows(d, c);
  }
  std::printf("N presses a button, N=text sets a field, q cancels\n");
  std::fflush(stdout);
}

void showDialog(void*, Dialog* d) { printControls(d); }
void updateControl(void*, Dialog*, int) {}

void wait(void*, Dialog* d) {
  std::printf("> ");
  std::fflush(stdout);
  std::string line;
  if (!readLine(d, &line)) {
    if (!d->ended) endDialog(d, 2, nullptr);  // end of input cancels
    return;
  }
  if (line == "q") return endDialog(d, 2, nullptr);
  size_t eq = line.find('=');
  int n = std::atoi(line.c_str()) - 1;
  if (n < 0 || size_t(n) >= d->controls.size()) return printControls(d);
  const Control& c = d->controls[size_t(n)];
  bool done = false;
  if (eq == std::string::npos) done = pressControl(d, n, true);
  else if (c.def.kind == FRM_KIND_LIST || c.def.kind == FRM_KIND_TABLE)
    done = selectRow(d, n, std::atoi(line.c_str() + eq + 1));
  else
    done = setFieldText(d, n, line.substr(eq + 1));
  if (!done) std::printf("not possible\n");
  if (!d->ended) printControls(d);
}

void closeDialog(void*, Dialog*) {}

int messageBox(void*, const char* text, const char* title, uint32_t style) {
  static const char* const kButtons[][3] = {{"OK", "", ""},          {"OK", "Cancel", ""}, {"Abort", "Retry", "Ignore"},
                                            {"Yes", "No", "Cancel"}, {"Yes", "No", ""},    {"Retry", "Cancel", ""}};
  static const int kIds[][3] = {{1, 0, 0}, {1, 2, 0}, {3, 4, 5}, {6, 7, 2}, {6, 7, 0}, {4, 2, 0}};
  uint32_t kind = style & 0xF;
  if (kind > 5) kind = 0;
  std::printf("\n[%s]\n%s\n", title, text);
  for (int b = 0; b < 3 && kIds[kind][b]; ++b) std::printf("  %d. %s\n", b + 1, kButtons[kind][b]);
  std::printf("> ");
  std::fflush(stdout);
  std::string line;
  if (!readLine(nullptr, &line)) return plat::defaultButtonFor(style);
  int b = std::atoi(line.c_str()) - 1;
  return b >= 0 && b < 3 && kIds[kind][b] ? kIds[kind][b] : plat::defaultButtonFor(style);
}

void progress(void*, Dialog*, int32_t percent, const std::string& status) {
  std::printf("\r%3d%% %-60.60s", percent, status.c_str());
  std::fflush(stdout);
}

void noteLine(void*, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

Presenter terminalPresenter() {
  g_pending.clear();  // a fresh start: input may have been switched
  g_eof = false;
  return Presenter{nullptr, showDialog, updateControl, wait, closeDialog, messageBox, progress, noteLine};
}

}  // namespace frm
