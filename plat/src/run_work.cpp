// Each run's own folder for temporaries under "work" in the home. Several programs run side by
// side in one home, so no run may use another's names. A run holds an exclusive lock on its open
// folder for as long as it lives; a folder whose lock can be taken belongs to a run that ended
// without cleaning up, and is swept.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "plat/plat.h"

namespace plat {

namespace {

constexpr const char* kRunPrefix = "run-";
// A folder is made under this prefix and renamed once locked, so a sweeper never sees a run's
// folder before its lock is held. One left behind by a run that ended in between is swept once
// it is clearly stale.
constexpr const char* kNewPrefix = ".new-";
constexpr time_t kStaleNewSeconds = 600;

struct Run {
  std::string path;
  int fd = -1;     // the open folder, locked
  pid_t owner = 0;  // a child made by fork without exec makes its own
};

std::mutex g_runMutex;
std::map<std::string, Run>* g_runs = nullptr;  // by work folder; never freed (used at exit)

bool startsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

void removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// True when no live run holds the folder.
bool abandoned(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

void sweep(const std::string& work) {
  DIR* dir = opendir(work.c_str());
  if (!dir) return;
  const time_t now = std::time(nullptr);
  while (const dirent* e = readdir(dir)) {
    const std::string path = joinPath(work, e->d_name);
    if (startsWith(e->d_name, kRunPrefix)) {
      if (abandoned(path)) removeTree(path);
    } else if (startsWith(e->d_name, kNewPrefix)) {
      struct stat st {};
      if (lstat(path.c_str(), &st) == 0 && now - st.st_mtime > kStaleNewSeconds && abandoned(path)) removeTree(path);
    }
  }
  closedir(dir);
}

void removeRunsAtExit() {
  std::lock_guard<std::mutex> lock(g_runMutex);
  if (!g_runs) return;
  for (auto& [work, run] : *g_runs)
    if (run.owner == getpid()) {  // a parent's folder is left to the parent
      removeTree(run.path);
      close(run.fd);
    }
  g_runs->clear();
}

Run makeRun(const std::string& work) {
  Run run;
  std::string pattern = joinPath(work, std::string(kNewPrefix) + "XXXXXX");
  if (!mkdtemp(pattern.data())) return run;
  const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  const std::string path = joinPath(work, kRunPrefix + pattern.substr(pattern.size() - 6));
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(pattern.c_str(), path.c_str()) != 0) {
    if (fd >= 0) close(fd);
    removeTree(pattern);
    return run;
  }
  run.path = path;
  run.fd = fd;
  run.owner = getpid();
  return run;
}

}  // namespace

std::string runWorkFolder() {
  const std::string work = homePath("work");
  std::lock_guard<std::mutex> lock(g_runMutex);
  if (!g_runs) {
    g_runs = new std::map<std::string, Run>();
    std::atexit(removeRunsAtExit);
  }
  auto it = g_runs->find(work);
  if (it != g_runs->end()) {
    // Ours while it is there; a parent's, or one removed behind our back, is replaced.
    struct stat st {};
    if (it->second.owner == getpid() && stat(it->second.path.c_str(), &st) == 0) return it->second.path;
    if (it->second.owner == getpid()) close(it->second.fd);
    g_runs->erase(it);
  }
  mkdir(work.c_str(), 0700);
  sweep(work);
  Run run = makeRun(work);
  if (run.path.empty()) return "";
  (*g_runs)[work] = run;
  return run.path;
}

}  // namespace plat
