// The private work folder of a media copy.
#include "frame/media_work.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "plat/plat.h"

namespace svx::frame {

// mkdtemp fills in the XXXXXX in place. If it fails, or there is no run work folder, path_ stays
// empty: ok() is false and temporaryFor returns "".
MediaWork::MediaWork() {
  const std::string work = plat::runWorkFolder();
  if (work.empty()) return;
  std::string pattern = plat::joinPath(work, "copy-XXXXXX");
  if (mkdtemp(pattern.data())) path_ = pattern;
}

std::string MediaWork::temporaryFor(size_t k, const std::string& name) {
  if (path_.empty()) return "";
  const std::string slot = plat::joinPath(path_, std::to_string(k));
  // EEXIST is accepted, so the same slot can be asked for again for a further temporary.
  if (mkdir(slot.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return plat::joinPath(slot, name);
}

size_t MediaWork::removeAll() {
  size_t left = 0;
  for (const std::string& t : temporaries_) {
    struct stat st {};
    // A temporary counts as left only when unlink failed for a reason other than its absence and
    // the path still exists.
    if (unlink(t.c_str()) != 0 && errno != ENOENT && stat(t.c_str(), &st) == 0) ++left;
  }
  temporaries_.clear();
  if (!path_.empty()) {
    std::error_code ec;
    // Errors are dropped through ec. Clearing path_ makes a second call, such as the one from the
    // destructor, do nothing to the folder.
    std::filesystem::remove_all(path_, ec);
    path_.clear();
  }
  return left;
}

}  // namespace svx::frame
