// Shows the link's message boxes through the dialog manager and records their numbers. The
// threads that raise them (communication thread, port watcher) have no owner window.
#include "boxmessage.h"

#include <mutex>

#include "frm.h"

namespace svx::link {

namespace {
constexpr uint32_t kStyleExclamationOk = 48;

std::mutex& shownMutex() {
  static std::mutex* m = new std::mutex;  // used by threads that may outlive static destruction
  return *m;
}
std::vector<uint32_t>& shown() {
  static auto* v = new std::vector<uint32_t>;
  return *v;
}
}  // namespace

}  // namespace svx::link

using namespace svx::link;

extern "C" void showBoxMessage(uint32_t number) {
  {
    std::lock_guard<std::mutex> lock(shownMutex());
    shown().push_back(number);
  }
  // Caption text 1, no owner, exclamation icon with an OK button.
  frmDoMessageEx(0, kStyleExclamationOk, 1, number);
}

namespace svx::link {

std::vector<uint32_t> BoxMessagesShown() {
  std::lock_guard<std::mutex> lock(shownMutex());
  return shown();
}

}  // namespace svx::link
