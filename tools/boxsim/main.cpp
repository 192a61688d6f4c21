// boxsim: the card box on a pseudo-terminal, for tests and for trying the program without
// hardware. See README.md.
#include <cstdio>
#include <memory>
#include <string>

#include "box.h"
#include "pty_loop.h"

// The exit status is 2 for bad options, a failed box setup or a log that cannot be opened, and 0
// for help. Otherwise it is whatever runPtyLoop returns.
int main(int argc, char** argv) {
  boxsim::BoxConfig config;
  bool help = false;
  std::string err;
  if (!boxsim::parseOptions(argc, argv, &config, &help, &err)) {
    std::fprintf(stderr, "boxsim: %s\n%s", err.c_str(), boxsim::usageText());
    return 2;
  }
  if (help) {
    std::fputs(boxsim::usageText(), stdout);
    return 0;
  }
  boxsim::Box box;
  if (!boxsim::boxInit(&box, config, &err)) {
    std::fprintf(stderr, "boxsim: %s\n", err.c_str());
    return 2;
  }
  // The log stream is owned here and box.log only borrows it. It is closed when main returns,
  // after runPtyLoop has finished, so the summary written at the end of the loop still goes to an
  // open file. A null pointer is never passed to fclose.
  std::unique_ptr<FILE, int (*)(FILE*)> log(nullptr, &std::fclose);
  if (!config.logPath.empty()) {
    log.reset(std::fopen(config.logPath.c_str(), "w"));
    if (!log) {
      std::fprintf(stderr, "boxsim: cannot write %s\n", config.logPath.c_str());
      return 2;
    }
    box.log = log.get();
  }
  return boxsim::runPtyLoop(&box);
}
