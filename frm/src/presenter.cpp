// The current presenter. Message boxes of every module go to it through the platform layer.
#include <mutex>

#include "expr.h"
#include "runtime.h"

namespace frm {
namespace {

std::mutex g_mutex;

Presenter& current() {
  static Presenter p = batchPresenter();
  return p;
}

int platMessageBox(plat::Wnd, const char* text, const char* title, uint32_t style) {
  Presenter p = presenter();
  return p.messageBox(p.context, text ? text : "", title ? title : "", style);
}

// Expression errors found while no print function is set go into the record.
void expressionReport(const char* line) { note(line ? line : ""); }

struct HandlerInstaller {
  HandlerInstaller() {
    plat::setMessageBoxHandler(platMessageBox);
    frmexpr::setErrorReport(expressionReport);
  }
};
HandlerInstaller g_installer;

}  // namespace

const Presenter& presenter() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return current();
}

void setPresenter(const Presenter& p) {
  std::lock_guard<std::mutex> lock(g_mutex);
  current() = p;
  plat::setMessageBoxHandler(platMessageBox);
}

void note(const std::string& line) {
  const Presenter& p = presenter();
  p.note(p.context, line);
}

}  // namespace frm

extern "C" int32_t frmUseTerminalPresenter(void) {
  frm::setPresenter(frm::terminalPresenter());
  return 1;
}
