// svxcard list DIR [--pattern "*.pes;*.pec"] [--json]: the design files of a folder as the main
// dialog's file list shows them.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "frame/design_lists.h"
#include "frame/settings.h"

namespace svxcard {

int runList(int argc, char** argv) {
  std::string pattern;
  bool json = false;
  std::vector<std::string> rest;
  if (!parseOptions("list", argc, argv, {{"--pattern", &pattern}, {"--json", nullptr, &json}}, &rest) || rest.size() != 1)
    return usageError(*findCommand("list"));
  struct stat st {};
  if (stat(rest[0].c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "svxcard list: '%s' is not a folder\n", rest[0].c_str());
    return kExitFailed;
  }
  // Without a pattern: every design file, the first entry of the read filter list.
  if (pattern.empty()) pattern = svx::frame::FilterPatterns(svx::frame::ReadFilterList(), 0);
  const std::vector<std::string> files = svx::frame::ListDesignFiles(rest[0], pattern);
  if (json) {
    nlohmann::json out = {{"folder", rest[0]}, {"pattern", pattern}, {"files", files}};
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    for (const std::string& f : files) std::printf("%s\n", f.c_str());
  }
  return kExitOk;
}

}  // namespace svxcard
