// The read button: identifies the card and reads it region by region through the reading
// runner "hReadCard".
#include <cstdlib>

#include "cardops/cardops_internal.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "items.h"

using namespace svx::link;

using namespace svx::cardops;

namespace {
constexpr uint32_t kCaptionRead = 4;
}

// Greyed while a command table exists, and a press is then ignored with -2. After CheckCard, the
// regions come from the chip type and whether a mask file exists. The rows are green LED, one read
// row per region, then LED off. They are stored and the "hReadCard" runner is started. A failed
// store returns 2.
extern "C" int32_t CB_ReadCard(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  if (code == FRM_BTNSTATE && CmdTableExists(data)) return FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  if (CmdTableExists(data)) return -2;
  bool ok = false;
  if (int32_t r = CheckCard(dlg, kCaptionRead, 2, 2, &ok); !ok) return r;
  const std::string type = quib::ItemText(data, items::kType);
  quibSetString(data, items::kStatus, type.c_str());
  uint32_t first = 0, last = 0;
  bool maskRegions = false;
  ReadRegions(type, MaskPresent(), &first, &last, &maskRegions);
  // Revision is parsed as base 10. A missing or non-numeric text gives 0, which per ReadPrefix
  // means the plain text read.
  const int32_t revision = int32_t(std::strtol(quib::ItemText(data, "Revision").c_str(), nullptr, 10));
  std::vector<CmdRow> rows{{"led green\r", ""}};
  AppendReadRows(&rows, ReadPrefix(revision, quibGetNumeric(data, "16bit") != 0), first, last);
  rows.push_back({"led off\r", ""});
  if (!StoreCmdTable(data, rows)) return 2;
  RunnerStart(dlg, "hReadCard", kWaitStartLongMs);
  return frmCtlDefProc(dlg, code, p1, p2);
}
