// stevanox: the card writer application. "--web" shows the dialogs in a browser on this
// computer; otherwise a person at a terminal gets the terminal presenter, and anything else
// runs with the batch presenter (default buttons, record on stderr).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "frm.h"
#include "stevanox/web.h"

using namespace svx::frame;

extern char** environ;

namespace {

struct WebArgs {
  bool web = false;
  bool open = true;
  long port = 0;
};

// Takes --web, --port N and --no-open out of the arguments; the frame gets the rest. False with
// a message for a bad port.
bool takeWebArgs(std::vector<char*>* args, WebArgs* web) {
  std::vector<char*> rest;
  for (size_t i = 0; i < args->size(); ++i) {
    const char* a = (*args)[i];
    if (std::strcmp(a, "--web") == 0) {
      web->web = true;
    } else if (std::strcmp(a, "--no-open") == 0) {
      web->open = false;
    } else if (std::strcmp(a, "--port") == 0) {
      char* end = nullptr;
      web->port = i + 1 < args->size() ? std::strtol((*args)[++i], &end, 10) : -1;
      if (!end || *end || web->port < 1 || web->port > 65535) {
        std::fprintf(stderr, "stevanox: --port needs a number from 1 to 65535\n");
        return false;
      }
    } else {
      rest.push_back((*args)[i]);
    }
  }
  *args = rest;
  return true;
}

// Opens the address in the person's browser; the program goes on without it when that fails.
void openBrowser(const std::string& address) {
  const char* opener = std::getenv("STEVANOX_BROWSER");
  std::string program = opener && *opener ? opener : "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "stevanox: could not start %s; open the address above yourself\n", program.c_str());
    return;
  }
  // The opener hands the address on and ends soon; it is reaped aside so it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

int runInBrowser(const WebArgs& web, int argc, char** argv) {
  FRMWEBOPTIONS options{};
  options.port = uint16_t(web.port);
  options.picture = WebDesignPicture;
  options.added = WebDesignAdded;
  options.gallery = WebReadFolderDesigns;
  char address[256];
  if (!frmUseWebPresenter(&options, address, sizeof address)) {
    std::fprintf(stderr, "stevanox: the browser interface could not start\n");
    return 1;
  }
  std::printf("Stevanox runs in the browser at %s\n", address);
  std::fflush(stdout);
  if (web.open) openBrowser(address);
  const int result = FrameRun(argc, argv);
  frmStopWebPresenter();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  WebArgs web;
  if (!takeWebArgs(&args, &web)) return 2;
  const int count = int(args.size());
  args.push_back(nullptr);
  if (web.web) return runInBrowser(web, count, args.data());
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) frmUseTerminalPresenter();
  else frmUseBatchPresenter("", 1);
  return FrameRun(count, args.data());
}
