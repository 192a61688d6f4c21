// svxcard eval EXPRESSION [TAG=VALUE ...]: compiles a dialog expression and evaluates it with
// the given tag values (a tag not given has no value); prints the integer result. Compile and
// run-time reports go to stderr; a compile error exits with status 1.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "frm.h"

namespace svxcard {

namespace {

int printToStderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(stderr, format, args);
  va_end(args);
  return n;
}

struct Assignment {
  std::string tag;
  std::string value;
};

bool parseAssignments(int argc, char** argv, std::vector<Assignment>& out) {
  for (int i = 0; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (!eq || eq == argv[i]) {
      std::fprintf(stderr, "svxcard eval: '%s' is not TAG=VALUE\n", argv[i]);
      return false;
    }
    out.push_back({std::string(argv[i], size_t(eq - argv[i])), eq + 1});
  }
  return true;
}

// Frees the compiled expression on every path.
struct CompiledGuard {
  std::vector<unsigned char> workspace;
  bool compiled = false;
  ~CompiledGuard() {
    if (compiled) frmEvalFree(workspace.data());
  }
};

}  // namespace

int runEval(int argc, char** argv) {
  if (argc < 1) return usageError(*findCommand("eval"));
  std::vector<Assignment> assignments;
  if (!parseAssignments(argc - 1, argv + 1, assignments)) return kExitUsage;

  frmSetEvalPrint(printToStderr);
  int32_t needed = frmEvalCompile(argv[0], nullptr, 0);
  if (needed < 0) return kExitFailed;
  CompiledGuard guard;
  guard.workspace.resize(size_t(needed));
  if (frmEvalCompile(argv[0], guard.workspace.data(), uint32_t(needed)) != 0) return kExitFailed;
  guard.compiled = true;

  // Tag names compare without regard to case; the last assignment of a tag wins.
  const char* const* tags = frmEvalTags(guard.workspace.data());
  std::vector<const char*> values;
  for (size_t i = 0; tags && tags[i]; ++i) {
    const char* value = nullptr;
    for (const Assignment& a : assignments)
      if (strcasecmp(a.tag.c_str(), tags[i]) == 0) value = a.value.c_str();
    values.push_back(value);
  }
  int32_t result = frmEvalV(guard.workspace.data(), values.data(), int32_t(values.size()));
  std::printf("%d\n", int(result));
  return kExitOk;
}

}  // namespace svxcard
