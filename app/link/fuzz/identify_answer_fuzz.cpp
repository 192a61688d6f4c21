// Box answers of card identification: any bytes, processed by every rule that applies, must
// neither crash nor read past the answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/cmdtable.h"
#include "link/identify.h"
#include "items.h"

using namespace svx::link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HQUIB h = quibOpen("identify_fuzz");
  if (!h) return 0;
  // The first byte picks the state of earlier answers, so later rules see varied items.
  uint8_t state = size ? data[0] : 0;
  IdentifyClearItems(h);
  if (state & 1) quibSetString(h, items::kCardType, "Present");
  if (state & 2) quibSetString(h, items::kCardDetect, "Present");
  if (state & 4) quibSetString(h, "Read0", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  if (state & 8) quibSetString(h, "Sector0", "0G");
  if (state & 16) quibSetNumeric(h, "16bit", 1);
  CmdTableBuild(h, IdentifyTable());
  IdentifyOutcome out;
  const char* answer = size ? reinterpret_cast<const char*>(data + 1) : "";
  IdentifyAnswer(h, answer, size ? size - 1 : 0, &out);
  IdentifySkipChipRows(h);
  CardWritable(h);
  CardMatchesFamily(h);
  return 0;
}
