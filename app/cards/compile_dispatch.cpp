// Compile29F040: runs the compiler of the machine family named by "Make", passing on its own
// further arguments ("Size").
#include <string>

#include "cards/card_families.h"
#include "frm.h"
#include "items.h"

extern "C" int32_t Compile29F040(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  using namespace svx::cards;
  quibSetString(data, items::kCardSize, "");  // an empty text removes the item
  const CardFamily* family = FindCardFamily(quibGetNumeric(data, items::kMake));
  if (!Built(family->compiler)) {
    frmDoMessageFmt(wnd, 16, "Stevanox", "Cards for %s machines cannot be compiled by this version.",
                    family->name);
    return -1;
  }
  std::string command = family->compiler.command;
  for (int32_t i = 1; i < argc && argv && argv[i]; ++i) command += std::string(" ") + argv[i];
  return frmDoProcedure(wnd, command.c_str(), temp, data);
}
