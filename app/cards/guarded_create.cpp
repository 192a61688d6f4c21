// Guarded file creation for the card decoders.
#include "cards/guarded_create.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "cards/compile_common.h"
#include "frm.h"
#include "plat/plat.h"

namespace {

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// path with the current time ("%08x" of the seconds since 1970) before its last '.' (of the
// file name, not of a folder).
std::string besidePath(const std::string& path) {
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%08x", unsigned(std::time(nullptr)));
  size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + stamp;
  return path.substr(0, dot) + stamp + path.substr(dot);
}

int32_t askReplace(const std::string& path) {
  svx::cards::QuibGuard question(quibOpen("fopenEx"));
  quibSetString(question.h, "filename", path.c_str());
  return frmDoDialog(0, "SvxRes|Confirm", 0, question.h);
}

}  // namespace

namespace svx::cards {

std::FILE* GuardedCreate(const std::string& path, const char* mode, int32_t* answer, std::string* created) {
  if (!mode) return nullptr;
  std::string target = path;
  if ((!answer || *answer != kGuardReplaceAll) && fileExists(target)) {
    int32_t result = askReplace(target);
    if (answer) *answer = result;
    // A question that could not be asked replaces nothing.
    if (result == kGuardCancel || result < 0) return nullptr;
    if (result == kGuardKeepBoth) {
      plat::sleepMs(1000);  // a fresh stamp, never one given out a moment ago
      target = besidePath(target);
    }
  }
  std::FILE* f = std::fopen(target.c_str(), mode);
  if (f && created) *created = target;
  return f;
}

}  // namespace svx::cards

extern "C" std::FILE* GuardedCreateFile(const char* path, const char* mode, int32_t* answer) {
  return path ? svx::cards::GuardedCreate(path, mode, answer, nullptr) : nullptr;
}
