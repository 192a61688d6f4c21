// The erase button: clears the card with its family's erase command through the writing
// runner. A 28F020 has its upper half programmed to zero first.
#include <cstdlib>
#include <cstring>

#include "cardops/cardops_internal.h"
#include "cards/live_buffers.h"
#include "link/cmdtable.h"
#include "link/identify.h"

namespace {

constexpr uint32_t kCaptionErase = 7;
constexpr uint32_t kTextNotWritable = 117, kTextAskErase = 118;
// The zero pass of a 28F020: regions 2 and 3 from a zero-filled buffer.
constexpr uint32_t kZeroBuffer = 0x40000, kZeroSize = 0x20000, kZeroBase = 2;

struct EraseCommand {
  const char* type;
  const char* erase;
  const char* eraseBb;
};
const EraseCommand kErase[] = {
    {"29F040", "erase40\r", "xrase40\r"}, {"29F080", "erase40\r", "xrase40\r"}, {"29F400", "erase4h\r", "xrase4h\r"},
    {"29F800", "erase4h\r", "xrase4h\r"}, {"29F016", "erase40\r", nullptr},     {"29F032", "erase40\r", nullptr},
    {"28F008", "erase08\r", nullptr},     {"28F004", "erase04\r", nullptr},     {"28F010", "erase10\r", nullptr},
    {"29C010", "erasecx\r", nullptr},     {"29C020", "erasecx\r", nullptr},     {"29C040", "erasecx\r", nullptr},
    {"28F020", "erase10\r", nullptr},
};

const char* eraseCommandOf(const std::string& type, bool bb) {
  for (const EraseCommand& e : kErase)
    if (equalNoCase(type, e.type)) return bb && e.eraseBb ? e.eraseBb : e.erase;
  return nullptr;
}

}  // namespace

using namespace svx::cardops;

extern "C" int32_t CB_Erase(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = dialogData(dlg);
  if (code == FRM_BTNSTATE && cmdTableExists(data)) return FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  if (cmdTableExists(data)) return -2;
  bool ok = false;
  if (int32_t r = CheckCard(dlg, kCaptionErase, -2, 2, &ok); !ok) return r;
  if (!cardWritable(data)) {
    frmDoMessageEx(dialogWindow(dlg), kStyleStop, kCaptionErase, kTextNotWritable);
    return -2;
  }
  if (frmDoMessageEx(dialogWindow(dlg), kStyleOkCancel | 48, kCaptionErase, kTextAskErase) != kAnswerOk) return -2;
  const std::string type = quib::ItemText(data, "Type");
  quibSetString(data, "_Status", type.c_str());
  std::vector<CmdRow> rows{{"led red\r", ""}};
  if (equalNoCase(type, "28F020")) {
    auto* zeros = static_cast<uint8_t*>(std::calloc(kZeroBuffer, 1));
    const int32_t token = zeros ? LiveBufferRegister(zeros, kZeroBuffer) : 0;
    if (!token) {
      std::free(zeros);
      return -2;
    }
    quibSetNumeric(data, "_pCardData_", token);
    quibSetNumeric(data, "CardSize", int32_t(kZeroSize));
    AppendImageRows(&rows, "ws10", 0, kZeroBase, kZeroSize);
  }
  if (const char* e = eraseCommandOf(type, quibGetNumeric(data, "bb") != 0)) rows.push_back({e, ""});
  rows.push_back({"led off\r", ""});
  if (!StoreCmdTable(data, rows)) {
    if (int32_t token = quibGetNumeric(data, "_pCardData_")) LiveBufferRelease(token);
    removeItem(data, "_pCardData_");
    return -2;
  }
  runnerStart(dlg, "hCardWrite", kWaitStartLongMs);
  return -2;
}
