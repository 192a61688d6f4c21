// Shared pieces of the list, properties, catalogue and media callbacks.
#include "frame/dialog_glue.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "link/runner.h"
#include "plat/plat.h"

// Helpers shared by the dialog callbacks: greying buttons while a box command runs, loading
// resource texts, showing capped message lists, starting the browser, reading and writing whole
// files, and naming private pictures. The functions stand alone and share no state beyond
// PrivatePicturePath's counter. environ is handed to posix_spawnp so that the browser inherits
// this process's environment.
extern char** environ;

namespace svx::frame {

namespace {
constexpr size_t kMaxShownLines = 20;  // more would not fit a message box
}

int32_t BusyAwareState(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  // Only the button-state query is answered here; every other code goes to the default procedure.
  if (code == FRM_BTNSTATE && quibGetType(svx::link::DialogData(dlg), "CmdTable")) return FRM_STATE_GREYED;
  return frmCtlDefProc(dlg, code, p1, p2);
}

std::string ResourceText(uint32_t n, const char* fallback) {
  char buffer[1024];
  return frmLoadString(n, buffer, sizeof buffer) ? buffer : fallback;
}

void ShowLines(FRMWND owner, uint32_t style, uint32_t titleNo, const std::string& text,
               const std::vector<std::string>& lines) {
  std::string all = text;
  // With 25 lines, the first 20 are shown and then "(5 more)".
  for (size_t i = 0; i < lines.size() && i < kMaxShownLines; ++i) all += "\n" + lines[i];
  if (lines.size() > kMaxShownLines) all += "\n(" + std::to_string(lines.size() - kMaxShownLines) + " more)";
  frmDoMessage(owner, style, ResourceText(titleNo, "Stevanox").c_str(), all.c_str());
}

bool OpenInBrowser(const std::string& path) {
  const char* opener = std::getenv("STEVANOX_BROWSER");
  // An empty variable counts as unset.
  std::string program = opener && *opener ? opener : "xdg-open";
  // argv[0] repeats the program name and the path stays one argument. posix_spawnp looks the
  // program up in PATH.
  std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The opener hands the page on and ends soon; it is reaped aside so it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool WriteFileWhole(const std::string& path, const void* data, size_t size, std::string* why) {
  // The process id in the temporary's name keeps two processes writing the same path apart.
  // Renaming within the same folder replaces the target in one step.
  std::string temp = path + ".part" + std::to_string(plat::processId());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  const char* p = static_cast<const char*>(data);
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = write(fd, p + done, size - done);
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // errno is saved before close can overwrite it, so that why names the first failure.
  int err = errno;
  if (fd >= 0 && close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    // The temporary is removed only when it was created.
    if (fd >= 0) unlink(temp.c_str());
    if (why) *why = std::strerror(err);
  }
  return ok;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, size_t limit) {
  struct stat st {};
  // Non-regular files and files over limit are refused before reading. The final size check fails
  // if the file changed length between stat and the read.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > limit) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  return bytes->size() == size_t(st.st_size);
}

std::string PrivatePicturePath(const char* stem, const char* ext) {
  // One counter serves every call and thread of the run, so each call gets a new number:
  // "thumb-1.bmp", then "thumb-2.bmp".
  static std::atomic<uint32_t> counter{0};
  const std::string work = plat::runWorkFolder();
  if (work.empty()) return "";
  return plat::joinPath(work, std::string(stem) + "-" + std::to_string(++counter) + "." + ext);
}

}  // namespace svx::frame
