// The erase button: clears the card with its chip type's erase command through the writing
// runner. A chip that asks for it (the 28F020) has its upper half programmed to zero first.
#include <cstdlib>
#include <cstring>

#include "cardops/cardops_internal.h"
#include "cards/chip_types.h"
#include "cards/live_buffers.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "items.h"

using namespace svx::link;

namespace {

constexpr uint32_t kCaptionErase = 7;
constexpr uint32_t kTextNotWritable = 117, kTextAskErase = 118;

}  // namespace

using namespace svx::cardops;

extern "C" int32_t CB_Erase(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  if (code == FRM_BTNSTATE && CmdTableExists(data)) return FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  if (CmdTableExists(data)) return -2;
  bool ok = false;
  if (int32_t r = CheckCard(dlg, kCaptionErase, -2, 2, &ok); !ok) return r;
  if (!CardWritable(data)) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionErase, kTextNotWritable);
    return -2;
  }
  if (frmDoMessageEx(DialogWindow(dlg), kStyleOkCancel | 48, kCaptionErase, kTextAskErase) != kAnswerOk) return -2;
  const std::string type = quib::ItemText(data, items::kType);
  quibSetString(data, items::kStatus, type.c_str());
  std::vector<CmdRow> rows{{"led red\r", ""}};
  const svx::cards::ChipType& chip = svx::cards::ChipTypeOrOther(type.c_str());
  if (chip.zeroBeforeErase) {
    // The upper half is written from a zero-filled buffer of the whole chip: rows of its own
    // write command, based at the first region of that half.
    const uint32_t half = chip.capacity / 2;
    auto* zeros = static_cast<uint8_t*>(std::calloc(chip.capacity, 1));
    const int32_t token = zeros ? LiveBufferRegister(zeros, chip.capacity) : 0;
    if (!token) {
      std::free(zeros);
      return -2;
    }
    quibSetNumeric(data, items::kCardImage, token);
    quibSetNumeric(data, items::kCardSize, int32_t(half));
    AppendImageRows(&rows, chip.write.plain, 0, half / kRegionSize, half);
  }
  if (const char* e = svx::cards::EraseCommandOf(chip, quibGetNumeric(data, "bb") != 0)) rows.push_back({e, ""});
  rows.push_back({"led off\r", ""});
  if (!StoreCmdTable(data, rows)) {
    if (int32_t token = quibGetNumeric(data, items::kCardImage)) LiveBufferRelease(token);
    RemoveItem(data, items::kCardImage);
    return -2;
  }
  RunnerStart(dlg, "hCardWrite", kWaitStartLongMs);
  return -2;
}
