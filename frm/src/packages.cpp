// Packages: names that FRM.INI maps to code modules (shared objects) or resource folders.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "runtime.h"

namespace frm {

namespace {

std::mutex g_mutex;
// Entries stay until forgetPackages; a package whose name maps to nothing is cached too, mapped to
// itself.
std::map<std::string, std::string> g_nameCache;  // package (upper case) -> module name

// The single shared handle of the default package; `uses` counts holders, but releaseModule only
// decrements it and never closes the handle.
struct DefaultModule {
  void* handle = nullptr;
  std::string file;
  int uses = 0;
};
DefaultModule g_default;

// Matches text against a pattern where '*' matches any run; letters match without regard to
// case. The runs that each '*' matched go to captures.
bool matchPattern(const char* p, const char* t, std::vector<std::string>* captures) {
  // Backtracking match in which each '*' tries its shortest run first; captures are pushed and
  // popped, so on success there is one per '*'. "LIB*X*" against "libaxb" ends with captures "a"
  // and "b".
  if (*p == 0) return *t == 0;
  if (*p == '*') {
    for (const char* end = t;; ++end) {
      captures->push_back(std::string(t, end));
      if (matchPattern(p + 1, end, captures)) return true;
      captures->pop_back();
      if (*end == 0) return false;
    }
  }
  if (*t == 0 || std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*t)))
    return false;
  return matchPattern(p + 1, t + 1, captures);
}

std::string fillTemplate(const std::string& templ, const std::vector<std::string>& captures) {
  std::string out;
  size_t next = 0;
  for (char c : templ) {
    // The n-th '*' of the template takes the n-th capture, and any extra '*' becomes empty:
    // "mod*_*" with "a","b" gives "moda_b".
    if (c == '*') out += next < captures.size() ? captures[next++] : std::string();
    else out += c;
  }
  return out;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* openFile(const std::string& file, unsigned long* error) {
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // ENOENT only for a path containing '/' that names no regular file; every other failure,
  // including a bare name the loader could not find, reports ENOEXEC.
  if (!h) *error = file.find('/') != std::string::npos && !isFile(file) ? ENOENT : ENOEXEC;
  return h;
}

void reportLoadFailure(const char* what, const std::string& package, const std::string& file,
                       unsigned long error) {
  report(kStyleStop, "%s, package='%s':\nLoading DLL='%s' gives system error = %lu", what,
         package.empty() ? "(default)" : package.c_str(), file.c_str(), error);
}

bool acquireDefault(const char* what, bool quiet, Module* out) {
  std::string package = plat::profileGet("Extensions", "DefaultPackage", "", kIniFile);
  if (package.empty()) {
    if (!quiet) report(kStyleStop, "%s: No default package specified in configuration", what);
    return false;
  }
  // Resolved before taking g_mutex because packageModuleName locks the same non-recursive mutex
  // itself.
  std::string file = moduleFile(packageModuleName(package));
  std::lock_guard<std::mutex> lock(g_mutex);
  // Once opened, the handle and file stay as they were first loaded, even if the configured
  // default package changes later.
  if (!g_default.handle) {
    unsigned long error = 0;
    void* h = openFile(file, &error);
    if (!h) {
      if (!quiet) reportLoadFailure(what, "", file, error);
      return false;
    }
    g_default.handle = h;
    g_default.file = file;
  }
  ++g_default.uses;
  out->handle = g_default.handle;
  out->file = g_default.file;
  out->isDefault = true;
  return true;
}

// Expressions find their external functions in the default package.
void* evalAcquire(void*) {
  // The heap Module is the opaque module pointer the expression set holds; it is loaded quietly,
  // so compiling an expression shows no box, and evalRelease deletes it.
  Module* m = new Module;
  if (acquireDefault("Loading module of Procedure", true, m)) return m;
  delete m;
  return nullptr;
}

FRMEVALFUNC evalLookup(void*, void* module, const char* decorated) {
  std::string name = decorated ? decorated : "";
  // Strips the decoration the expression code adds, so "_name@8" is looked up as "name".
  if (!name.empty() && name[0] == '_') name.erase(0, 1);
  size_t at = name.rfind('@');
  if (at != std::string::npos) name.erase(at);
  return reinterpret_cast<FRMEVALFUNC>(findEntry(*static_cast<Module*>(module), name));
}

void evalRelease(void*, void* module) {
  Module* m = static_cast<Module*>(module);
  releaseModule(m);
  delete m;
}

struct ExternalsInstaller {
  ExternalsInstaller() {
    // Installed when this file's statics are initialised, with a null context that none of the
    // three functions reads.
    FRMEVALEXTERNALS hook{evalAcquire, evalLookup, evalRelease, nullptr};
    frmSetEvalExternals(&hook);
  }
};
ExternalsInstaller g_installer;

}  // namespace

// The shared object file of a module name: ".so" is added when the name's last four
// characters hold no full stop (as the platform's loader added its own extension).
std::string moduleFile(std::string name) {
  // "foo" has no '.' in its last four characters and becomes "foo.so"; "lib.v2" has one and stays
  // as it is; "a.b.cdef" ends in "cdef" and gets ".so".
  size_t tail = name.size() > 4 ? name.size() - 4 : 0;
  if (name.find('.', tail) == std::string::npos) name += ".so";
  // A name containing '/' is used as written, with no search of the home or data folders.
  if (name.find('/') != std::string::npos) return name;
  std::string inHome = plat::resolveNoCase(plat::home(), name);
  if (isFile(inHome)) return inHome;
  std::string data = plat::findDataFile(name);
  return data.empty() ? name : data;  // else the loader's own search path
}

std::string packageModuleName(const std::string& package) {
  std::string key = upper(package);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_nameCache.find(key);
    if (it != g_nameCache.end()) return it->second;
  }
  // An exact entry in "Package Maps" wins; otherwise the first key of "Package Patterns" that
  // matches, in profileKeys order, fills its template with the captures; with neither, the package
  // name itself is the module name.
  std::string name = plat::profileGet("Package Maps", package, "", kIniFile);
  if (name.empty()) {
    for (const std::string& pattern : plat::profileKeys("Package Patterns", kIniFile)) {
      std::vector<std::string> captures;
      if (matchPattern(pattern.c_str(), package.c_str(), &captures)) {
        name = fillTemplate(plat::profileGet("Package Patterns", pattern, "", kIniFile), captures);
        break;
      }
    }
  }
  if (name.empty()) name = package;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_nameCache[key] = name;
  return name;
}

void forgetPackages() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_nameCache.clear();
}

bool loadModule(const std::string& package, const char* what, bool quiet, Module* out) {
  *out = Module{};
  // "=" stands for the program itself and an empty package for the default package; a mapped name
  // that begins with '=' or '|' selects the same two cases.
  std::string name = package == "=" ? "=" : package.empty() ? "|" : packageModuleName(package);
  if (!name.empty() && name[0] == '=') {
    // dlopen(nullptr) gives a handle to the running program's global symbols; `program` marks it
    // so releaseModule knows what it holds.
    out->handle = dlopen(nullptr, RTLD_NOW);
    out->file = plat::programFileName();
    out->program = true;
    return out->handle != nullptr;
  }
  if (!name.empty() && name[0] == '|') return acquireDefault(what, quiet, out);
  out->file = moduleFile(name);
  unsigned long error = 0;
  out->handle = openFile(out->file, &error);
  if (!out->handle) {
    if (!quiet) reportLoadFailure(what, package, out->file, error);
    return false;
  }
  return true;
}

void releaseModule(Module* m) {
  if (!m->handle) return;
  if (m->isDefault) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_default.uses > 0) --g_default.uses;  // kept loaded for the rest of the run
  } else if (!m->program) {
    dlclose(m->handle);
  } else {
    dlclose(m->handle);  // drops the reference dlopen(NULL) took; the program stays
  }
  m->handle = nullptr;
}

// dlsym also searches the libraries a module depends on; only the module's own exports are
// procedures (a command must never reach, say, a C library function).
bool definedInModule(void* handle, void* symbol) {
  link_map* module = nullptr;
  link_map* owner = nullptr;
  Dl_info info;
  // dlinfo and dladdr1 are GNU extensions: the symbol counts only when the object that defines it
  // is the module's own link map.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || !module) return false;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return false;
  return owner == module;
}

void* findEntry(const Module& m, const std::string& name) {
  if (!m.handle || name.empty()) return nullptr;
  // Tries the name as given, then in upper case, then in lower case; a spelling that resolves only
  // into a dependency is skipped in favour of the next one.
  for (const std::string& candidate : {name, upper(name), lower(name)}) {
    dlerror();
    void* p = dlsym(m.handle, candidate.c_str());
    if (p && definedInModule(m.handle, p)) return p;
  }
  return nullptr;
}

std::string resourceFolder(const std::string& package) {
  std::string name = packageModuleName(package);
  // Only a mapped name that selects neither the program nor the default package can be a folder; a
  // bare name is found through the data files, and the result must be an existing directory, else
  // it is empty.
  if (name.empty() || name[0] == '=' || name[0] == '|') return {};
  std::string path = name.find('/') != std::string::npos ? name : plat::findDataFile(name);
  return !path.empty() && isDirectory(path) ? path : std::string();
}

}  // namespace frm
