// frmDoProcedure: calls a procedure named by a command text.
#include <cstring>
#include <new>

#include "runtime.h"

namespace frm {
namespace {

// Procedure names are cut to at most this many characters before the entry lookup.
constexpr size_t kMaxProcName = 70;

// Releases what a call took, on every path.
struct CallGuard {
  plat::Wnd madeBase = 0;
  Module module;
  // Releases the module first, then destroys the base window only when this call created one, so
  // every early return below cleans up the same way.
  ~CallGuard() {
    releaseModule(&module);
    if (madeBase) frmDestroyBaseWnd(madeBase);
  }
};

// The package prefix of the dialog that owns the window, "=" outside dialogs.
std::string callerPrefix(plat::Wnd owner) {
  if (Dialog* d = dialogOfWindow(owner)) return d->package + "|";
  return "=";
}

}  // namespace
}  // namespace frm

extern "C" int32_t frmDoProcedure(FRMWND owner, const char* command, HQUIB temp, HQUIB data) {
  using namespace frm;
  plat::Wnd wnd = managerWindow(owner);
  size_t length = command ? std::strlen(command) : 0;
  // For a 10-character command this gives 230 bytes, so the full name checked below must stay
  // under 130 characters.
  size_t bufferSize = 3 * length + 200;
  std::unique_ptr<char[]> work(new (std::nothrow) char[bufferSize]);
  if (!work) {
    report(kStyleStop, "Low on memory: %s", "frmDoProcedure");
    return -1;
  }
  CallGuard guard;
  if (!wnd) {
    // With no manager window for the owner, the call makes its own base window and records it in
    // the guard.
    wnd = guard.madeBase = frmCreateBaseWnd(owner, "", temp);
    if (!wnd) {
      report(kStyleStop, "Cannot create base window for frmDoProcedure");
      return -1;
    }
  }
  Command cmd = splitCommand(command);
  std::string full = fullName(cmd.first, callerPrefix(owner));
  // Rejects full names shorter than 3 characters or too long for the buffer size, before any
  // module is loaded.
  if (full.size() < 3 || full.size() >= bufferSize - 100) {
    report(0, "Command string for frmDoProcedure is unacceptable, value is\n\"%s\".",
           command ? command : "");
    return -1;
  }
  if (!loadModule(packageOf(full), "Loading module of Procedure", false, &guard.module)) return -1;
  std::string name = nameOf(full);
  // Cuts at the first space, or at kMaxProcName when there is none, since find gives npos then and
  // min picks the limit.
  name = name.substr(0, std::min(name.find(' '), kMaxProcName));
  auto proc = reinterpret_cast<FRMPROCEDURE>(findEntry(guard.module, name));
  if (!proc) {
    report(kStyleStop, "Entrypoint '%s' not found in module '%s' for %s '%s'", name.c_str(),
           guard.module.file.c_str(), "invoking procedure", full.c_str());
    return -1;
  }
  // argv[0] is the full name and the command's arguments follow; the count passed excludes the
  // closing nullptr, and argv points into texts, which outlives the call.
  std::vector<std::string> texts;
  texts.push_back(full);
  texts.insert(texts.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  return proc(wnd, int32_t(texts.size()), argv.data(), temp, data);
}
