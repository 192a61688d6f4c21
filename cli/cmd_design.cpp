// svxcard info PATH [--json]: the design information items of a design file.
// svxcard convert IN OUT.huc: a design of the HUC family (HUS, VIP, SHV, EXP, XXX, JEF, PTN, SEW,
// BAC, EPL, VP3, EMD) converted into a HUC file through its type's converter.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "design/design_errors.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "quib.h"

namespace svxcard {

namespace {

const char* const kInfoItems[] = {"width", "height", "minx", "miny", "maxx", "maxy", "startx", "starty",
                                  "endx", "endy", "Stitches", "colors", "stops", "changes"};

struct CollectionGuard {
  HQUIB h;
  ~CollectionGuard() {
    if (h) quibClose(h);
  }
};

bool endsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

void reportFailure(const char* command, const char* path, int result) {
  std::fprintf(stderr, "svxcard %s: '%s': failed (%d", command, path, result);
  if (result == -1 && ::DesignGetLastError()) std::fprintf(stderr, ", error 0x%08X", ::DesignGetLastError());
  std::fprintf(stderr, ")\n");
}

}  // namespace

int runDesignInfo(int argc, char** argv) {
  bool json = false;
  const char* path = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) json = true;
    else if (!path) path = argv[i];
    else return usageError(*findCommand("info"));
  }
  if (!path) return usageError(*findCommand("info"));
  CollectionGuard c{quibOpenUnique("svxcardInfo")};
  if (!c.h) {
    std::fprintf(stderr, "svxcard info: no collection\n");
    return kExitFailed;
  }
  ::DesignSetLastError(0);
  int r = GetDesignInfo(c.h, path);
  if (r < 0) {
    reportFailure("info", path, r);
    return kExitFailed;
  }
  if (json) std::printf("{");
  for (size_t i = 0; i < sizeof kInfoItems / sizeof kInfoItems[0]; ++i) {
    const int32_t v = quibGetNumeric(c.h, kInfoItems[i]);
    if (json) std::printf("%s\"%s\": %d", i ? ", " : "", kInfoItems[i], int(v));
    else std::printf("%s %d\n", kInfoItems[i], int(v));
  }
  if (json) std::printf("}\n");
  return kExitOk;
}

int runDesignConvert(int argc, char** argv) {
  if (argc != 2) return usageError(*findCommand("convert"));
  const std::string in = argv[0], out = argv[1];
  if (!endsWithNoCase(out, ".huc")) {
    std::fprintf(stderr, "svxcard convert: only HUC output ('%s' does not end in .huc)\n", out.c_str());
    return kExitUsage;
  }
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(in);
  if (!t || t->info != svx::InfoRoute::ToHucInfo || !t->converter) {
    std::fprintf(stderr, "svxcard convert: '%s' is not a design that converts into HUC\n", in.c_str());
    return kExitFailed;
  }
  ::DesignSetLastError(0);
  int r = t->converter(out.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0);
  if (r < 0) {
    reportFailure("convert", in.c_str(), r);
    return kExitFailed;
  }
  std::printf("%d units\n", r);
  return kExitOk;
}

}  // namespace svxcard
