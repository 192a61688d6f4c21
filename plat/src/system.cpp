// Time, identities and sleeps.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "plat/plat.h"

namespace plat {

// Milliseconds on the monotonic clock cut to 32 bits, so the value wraps after about 49.7 days.
uint32_t tickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void sleepMs(uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the unslept time back into left, so after a signal the sleep resumes for the
  // rest rather than starting over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

uint32_t processId() { return static_cast<uint32_t>(getpid()); }

uint32_t threadId() { return static_cast<uint32_t>(gettid()); }

bool processAlive(uint32_t pid) {
  // Above 0x7fffffff the value would turn negative as pid_t, which kill reads as a process group,
  // and 0 would mean the caller's own group. Signal 0 only checks existence, and EPERM means the
  // process exists under another user.
  if (pid == 0 || pid > 0x7fffffffu) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {
std::string programPath() {
  char path[4096];
  // readlink adds no terminator, so the returned length builds the string; failure gives an empty
  // string.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}
}  // namespace

std::string programFileName() {
  std::string full = programPath();
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::string programFolder() {
  std::string full = programPath();
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

}  // namespace plat
