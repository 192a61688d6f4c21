// Shows the link's message boxes. For now they are recorded and written to stderr; the
// threads that raise them (communication thread, port watcher) have no owner window.
#include "boxmessage.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& shownMutex() {
  static std::mutex* m = new std::mutex;  // used by threads that may outlive static destruction
  return *m;
}
std::vector<uint32_t>& shown() {
  static auto* v = new std::vector<uint32_t>;
  return *v;
}
}  // namespace

extern "C" void showBoxMessage(uint32_t number) {
  {
    std::lock_guard<std::mutex> lock(shownMutex());
    shown().push_back(number);
  }
  std::fprintf(stderr, "Stevanox: message %u\n", number);
}

std::vector<uint32_t> boxMessagesShown() {
  std::lock_guard<std::mutex> lock(shownMutex());
  return shown();
}
