// Fixtures for link tests: the box emulator on a pseudo-terminal, a scripted responder for
// answers the emulator never gives, and the communication thread started on a COM name.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/commthread.h"
#include "link/msgqueue.h"
#include "plat/plat.h"
#include "support/test_home.h"

extern char** environ;

namespace linktest {

// The emulator: $SVX_BOXSIM, else tools/boxsim/boxsim of the build tree this test lives in.
inline std::string boxsimProgram() {
  if (const char* env = std::getenv("SVX_BOXSIM"); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "tools" / "boxsim" / "boxsim").string();
}

// Starts the emulator with args, stdin and stdout on /dev/null, and waits up to 5 s for the
// terminal path it writes to pathFile. Its pid, or -1 when it did not start; *path stays empty
// when no path came.
inline pid_t StartBoxsim(std::vector<std::string> args, const std::string& pathFile, std::string* path) {
  args.insert(args.begin(), boxsimProgram());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; pid > 0 && i < 500 && path->empty(); ++i) {
    std::ifstream in(pathFile);
    std::getline(in, *path);
    if (path->empty()) plat::sleepMs(10);
  }
  return pid;
}

// A running box emulator; its terminal path in path.
struct Boxsim {
  explicit Boxsim(std::vector<std::string> args) {
    static int serial = 0;
    std::string dir = svxtest::testHome();
    pathFile = dir + "/box" + std::to_string(++serial) + ".path";
    logFile = dir + "/box" + std::to_string(serial) + ".log";
    for (const char* extra : {"--path-file", pathFile.c_str(), "--log", logFile.c_str()}) args.push_back(extra);
    pid = StartBoxsim(std::move(args), pathFile, &path);
  }
  ~Boxsim() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  std::string log() const {
    std::ifstream in(logFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  pid_t pid = -1;
  std::string path, pathFile, logFile;
};

// A scripted box: for every line ending in "\r" it writes the bursts the script returns,
// pausing pauseMs before each burst after the first.
struct Burst {
  std::string bytes;
  int pauseMs = 0;
};
struct FakeBox {
  using Script = std::function<std::vector<Burst>(const std::string& line)>;
  explicit FakeBox(Script s) : script(std::move(s)) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    // Keep the terminal side open so its settings and queue survive the client's closes.
    holder = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(holder, &tio);
    cfmakeraw(&tio);
    tcsetattr(holder, TCSANOW, &tio);
    worker = std::thread([this] { serve(); });
  }
  ~FakeBox() {
    stop = true;
    worker.join();
    ::close(holder);
    ::close(master);
  }
  void send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(writeMutex);
    (void)!::write(master, bytes.data(), bytes.size());
  }
  std::string heard() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  void serve() {
    std::string line;
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(buf, size_t(n));
      }
      for (ssize_t i = 0; i < n; ++i) {
        line.push_back(buf[i]);
        if (buf[i] != '\r') continue;
        for (const Burst& b : script(line)) {
          if (b.pauseMs) plat::sleepMs(uint32_t(b.pauseMs));
          send(b.bytes);
        }
        line.clear();
      }
    }
  }
  Script script;
  int master = -1, holder = -1;
  std::string path;
  std::thread worker;
  std::atomic<bool> stop{false};
  std::mutex mutex, writeMutex;
  std::string received;
};

// Maps a COM name to a device in the settings file, as a person would.
inline void mapCom(int number, const std::string& device) {
  std::string key = "Com" + std::to_string(number);
  plat::profileWriteString("Ports", key.c_str(), device.c_str(), plat::kSettingsFile);
}

// Starts the thread and, unless told otherwise, waits until its port is open.
inline bool startLink(const char* port, const char* type, uint32_t chunk = 0, bool waitOpen = true) {
  uint8_t block[svx::link::kStartBlockSize];
  linkMakeStartBlock(block, 0, port, type, chunk);
  if (linkStart(block) != 1) return false;
  for (int i = 0; waitOpen && i < 300 && !svx::link::CurrentLinkStatus().connected; ++i) plat::sleepMs(10);
  return !waitOpen || svx::link::CurrentLinkStatus().connected;
}

// Posts a request on the link queue with "Stevanox" as the answer queue and waits for the
// answer; "<none>" when none came within waitMs.
inline std::string ask(const std::string& text, uint32_t waitMs = 5000) {
  msgPost("Svx", "Stevanox", text.c_str(), uint32_t(text.size() + 1));
  void* b = nullptr;
  if (msgReceive("Stevanox", waitMs, 1, &b) != 0) return "<none>";
  std::string answer(reinterpret_cast<const char*>(msgBlockData(b)), msgBlockLength(b) - 1);
  msgFree(b);
  return answer;
}

inline void quitLink() {
  msgPost("Svx", nullptr, "quit", 5);
  linkWaitEnded(5000);
}

// True when this process has the device open.
inline bool deviceOpen(const std::string& device) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2).string() == device) return true;
  }
  return false;
}

}  // namespace linktest
