// The application home, data file lookup and path helpers.
#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "plat/plat.h"

namespace plat {

namespace {

std::mutex g_homeMutex;
std::string g_home;
// g_home is computed once under g_homeMutex. resetHome() clears only this flag, so the next home()
// reads the environment again and remakes the folders.
bool g_homeKnown = false;

// Uses HOME when it is set and non-empty, then the password entry's folder, then /tmp.
std::string userHomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// STEVANOX_HOME is used as given. Otherwise a stevanox subfolder goes under XDG_CONFIG_HOME, or
// under ~/.config when that is unset or empty.
std::string homeFromEnvironment() {
  if (const char* h = std::getenv("STEVANOX_HOME"); h && *h) return h;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return joinPath(x, "stevanox");
  return joinPath(joinPath(userHomeFolder(), ".config"), "stevanox");
}

// mkdir -p, mode 0700: the home holds the user's settings and lock files.
void makeFolders(const std::string& path) {
  // Starting at 1 skips the empty prefix before a leading '/'. Each prefix that ends at a '/' is
  // made in turn, then the whole path: "/a/b" makes "/a", then "/a/b". The first error other than
  // EEXIST stops it without a report.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One path component looked up in a folder: exact name first, then any case.
std::string resolveComponent(const std::string& folder, const std::string& name) {
  std::string exact = joinPath(folder, name);
  if (fileExists(exact)) return exact;
  // An empty folder means the current folder. When the folder can't be listed, the exact path is
  // returned although it doesn't exist, so callers must still test it.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return exact;
  std::string found;
  while (const dirent* e = readdir(dir)) {
    // The first case-insensitive match in readdir order wins, so which one is taken is not defined
    // when several spellings exist.
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = joinPath(folder, e->d_name);
      break;
    }
  }
  closedir(dir);
  return found.empty() ? exact : found;
}

}  // namespace

const std::string& home() {
  std::lock_guard<std::mutex> lock(g_homeMutex);
  if (!g_homeKnown) {
    g_home = homeFromEnvironment();
    while (g_home.size() > 1 && g_home.back() == '/') g_home.pop_back();
    // Trailing slashes are stripped first, though a lone "/" is kept, so the cached home has one
    // spelling. Errors from making the folders are ignored, and the path is returned anyway.
    makeFolders(g_home);
    g_homeKnown = true;
  }
  // The reference stays valid, but its text changes when resetHome() is followed by another home()
  // call.
  return g_home;
}

void resetHome() {
  std::lock_guard<std::mutex> lock(g_homeMutex);
  g_homeKnown = false;
}

std::string homePath(const std::string& name) { return joinPath(home(), name); }

std::string joinPath(const std::string& folder, const std::string& name) {
  // An empty side gives back the other unchanged, so joinPath("", "x") is "x" and not "/x".
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string resolveNoCase(const std::string& folder, const std::string& name) {
  // Each component of a relative name (such as "Charts/x.rgb") is matched on its own.
  std::string path = folder;
  size_t start = 0;
  // The bound start <= size lets the part after the last '/' be handled. Empty parts from "//" or
  // a trailing '/' are skipped. Once a component is missing, later ones are joined under their
  // exact spelling.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty()) path = resolveComponent(path, part);
    start = end + 1;
  }
  return path;
}

// Where read-only data lies for this program, most particular first.
const std::vector<std::string>& dataFolders() {
  static const std::vector<std::string> folders = [] {
    std::string installed = joinPath(programFolder(), "../share/stevanox");
    // The vector is built once, on first call. A share folder beside the program comes before the
    // install folder; without it, the source tree's data and res folders follow the install
    // folder.
    if (!programFolder().empty() && fileExists(installed)) return std::vector<std::string>{installed, SVX_INSTALL_DATA};
    return std::vector<std::string>{SVX_INSTALL_DATA, joinPath(SVX_SOURCE_DIR, "data"), joinPath(SVX_SOURCE_DIR, "res")};
  }();
  return folders;
}

std::string findDataFile(const std::string& name) {
  if (name.empty()) return {};
  // The list is copied so the home can go first: a file in the home overrides data of the same
  // name elsewhere. An empty result means no folder has it.
  std::vector<std::string> folders = dataFolders();
  folders.insert(folders.begin(), home());
  for (const std::string& folder : folders) {
    std::string path = resolveNoCase(folder, name);
    if (fileExists(path)) return path;
  }
  return {};
}

}  // namespace plat
