// svxcard catalog DIR [--title T] [--open]: the HTML catalogue of the design files of a folder, in
// DIR/Catalog/index.htm. svxcard sheet DESIGN [--out DIR] [--title T] [--open]: the design sheet
// of one design in a new folder under DIR (default: "html" in the home).
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "frame/catalog.h"
#include "frame/design_lists.h"
#include "frame/dialog_glue.h"
#include "frame/settings.h"
#include "plat/plat.h"

namespace svxcard {

namespace {

int pen() { return plat::profileGetInt(svx::frame::kOptions, "BmpOptionss", 0, kSettingsFile) & 0xF; }

void openPage(const char* command, const std::string& page) {
  if (!svx::frame::OpenInBrowser(page)) std::fprintf(stderr, "svxcard %s: the browser could not be started\n", command);
}

}  // namespace

int runCatalog(int argc, char** argv) {
  std::string title = "Catalogue";
  bool open = false;
  std::vector<std::string> rest;
  if (!parseOptions("catalog", argc, argv, {{"--title", &title}, {"--open", nullptr, &open}}, &rest) || rest.size() != 1)
    return usageError(*findCommand("catalog"));
  const std::vector<std::string> designs = svx::frame::ListDesignFiles(rest[0], svx::frame::FilterPatterns(svx::frame::ReadFilterList(), 0));
  svx::frame::CatalogueResult result;
  std::string why;
  if (!svx::frame::BuildCatalogue(rest[0], designs, title, pen(), &result, &why)) {
    std::fprintf(stderr, "svxcard catalog: %s\n", why.c_str());
    return kExitFailed;
  }
  for (const std::string& p : result.problems) std::fprintf(stderr, "svxcard catalog: %s\n", p.c_str());
  std::printf("%s\n", result.page.c_str());
  if (open) openPage("catalog", result.page);
  return result.problems.empty() ? kExitOk : kExitFailed;
}

int runSheet(int argc, char** argv) {
  std::string title, out = plat::homePath("html");
  bool open = false;
  std::vector<std::string> rest;
  if (!parseOptions("sheet", argc, argv, {{"--out", &out}, {"--title", &title}, {"--open", nullptr, &open}}, &rest) ||
      rest.size() != 1)
    return usageError(*findCommand("sheet"));
  if (title.empty()) title = plat::fileName(rest[0]);
  std::string page, why;
  if (!svx::frame::BuildDesignSheet(rest[0], out, title, pen(), &page, &why)) {
    std::fprintf(stderr, "svxcard sheet: '%s': %s\n", rest[0].c_str(), why.c_str());
    return kExitFailed;
  }
  std::printf("%s\n", page.c_str());
  if (open) openPage("sheet", page);
  return kExitOk;
}

}  // namespace svxcard
