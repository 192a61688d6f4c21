// A package module for the tests: procedures that report their arguments into the data
// collection, one exported in lower case only.
#include <string>

#include "frm.h"

namespace {
int32_t report(int32_t argc, char** argv, HQUIB data, int32_t result) {
  quibSetNumeric(data, "argc", argc);
  for (int32_t i = 0; i < argc; ++i) quibSetString(data, ("arg" + std::to_string(i)).c_str(), argv[i]);
  quibSetString(data, "last", argv[argc] ? "not null" : "null");
  return result;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t PkgProc(uint32_t, int32_t argc, char** argv, HQUIB,
                                                                   HQUIB data) {
  return report(argc, argv, data, 7);
}

extern "C" __attribute__((visibility("default"))) int32_t pkglower(uint32_t, int32_t argc, char** argv, HQUIB,
                                                                    HQUIB data) {
  return report(argc, argv, data, 8);
}
