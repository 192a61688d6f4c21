// svxcard unpack PACK DIR: each design of a PHC, PHB or PHD pack as a PEC file of its own in
// DIR, named by the offset of the design in the pack ("%08lX.pec").
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "design/converters.h"
#include "design_pec.h"

namespace svxcard {

int runUnpack(int argc, char** argv) {
  bool overwrite = false;
  std::vector<const char*> paths;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--overwrite") == 0) overwrite = true;
    else paths.push_back(argv[i]);
  }
  if (paths.size() != 2) return usageError(*findCommand("unpack"));
  std::error_code ec;
  if (!std::filesystem::is_directory(paths[1], ec)) {
    std::fprintf(stderr, "svxcard unpack: '%s' is not a folder\n", paths[1]);
    return kExitFailed;
  }
  const int n = PHCWriteDesigns(paths[0], paths[1], overwrite ? 1 : 0);
  if (n < 0) {
    std::fprintf(stderr, "svxcard unpack: '%s': failed (%d, %s)\n", paths[0], n,
                 svx::ConversionProblem("not a design pack").c_str());
    return kExitFailed;
  }
  std::printf("%d design%s written to %s\n", n, n == 1 ? "" : "s", paths[1]);
  return kExitOk;
}

}  // namespace svxcard
