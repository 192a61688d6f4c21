// Plumbing shared by the writing and reading runners and their buttons.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cardops/cardops_internal.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "link/msgqueue.h"
#include "plat/plat.h"
#include "items.h"

using namespace svx::link;

namespace svx::cardops {
namespace {
constexpr uint32_t kTextNotChecked = 105;
constexpr int kDeleteAttempts = 200;
constexpr uint32_t kDeletePauseMs = 5;
}  // namespace

int32_t TakeAnswer(FRMDLG dlg, RunnerState* s, ReplyMessage* m) {
  if (int32_t r = m->take(); r != 0) return r;
  while (m->hasData() && strncasecmp(m->text().c_str(), "_Cancel_", 8) == 0) {
    s->cancel = 1;
    ReplyMessage::msgFreeBlock(m->block);
    m->block = nullptr;
    if (m->take() != 0) {  // nothing more: the answer to the command in flight is still to come
      RunnerNotify(dlg, kWaitAnswerMs);
      return kCancelNoted;
    }
  }
  return 0;
}

void PostToBox(FRMDLG dlg, RunnerState* s, const std::string& line, uint32_t waitMs) {
  std::memcpy(s->command, line.c_str(), line.size() + 1);
  s->hasCommand = 1;
  RunnerNotify(dlg, waitMs);
  msgPost(kLinkQueue, kReplyQueue, line.c_str(), uint32_t(line.size() + 1));
}

void ResetRunner(FRMDLG dlg) {
  RunnerState* s = RunnerStateOf(dlg);
  if (!s) return;
  std::memset(s, 0, offsetof(RunnerState, address));
  std::memcpy(s->address, "ff ff ff", 9);
}

bool DeleteRow(HQUIB data, int32_t row) {
  // A table operation can be refused for a moment while another thread holds the collections;
  // the row is asked for again rather than the sequence going round in circles.
  for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
    const int32_t before = CmdTableRows(data);
    if (row >= before) return false;
    CmdTableDelete(data, row);
    if (CmdTableRows(data) < before) return true;
    plat::sleepMs(kDeletePauseMs);
  }
  return false;
}

bool DropRowsAfterFirst(HQUIB data, bool (*kind)(const std::string&)) {
  for (std::string row; CmdTableRow(data, 1, &row) && kind(row);)
    if (!DeleteRow(data, 1)) return false;
  return true;
}

void ShowPhase(HQUIB data, const char* phase) {
  quibSetString(data, "_Phase", phase);
  RemoveItem(data, "_Unit");  // nothing counted while it lasts
}

// The counts go in before the percent: a change of "_Progress" redraws the line that shows them.
void ShowProgress(HQUIB data, const char* phase, const char* unit, uint64_t done, uint64_t total) {
  quibSetString(data, "_Phase", phase);
  quibSetString(data, "_Unit", unit);
  quibSetNumeric(data, "_Done", int32_t(done));
  quibSetNumeric(data, "_Total", int32_t(total));
  const int32_t percent = total ? int32_t(std::min<uint64_t>(100, done * 100 / total)) : 0;
  if (quibGetNumeric(data, items::kProgress) != percent) quibSetNumeric(data, items::kProgress, percent);
}

void ClearProgress(HQUIB data) {
  // The percent goes last: the line left standing keeps what was done, not a fall to 0%.
  for (const char* tag : {"_Phase", "_Unit", "_Done", "_Total", items::kProgress}) RemoveItem(data, tag);
}

int32_t StoreCmdTable(HQUIB data, const std::vector<CmdRow>& rows) {
  CmdTableRemove(data);
  if (!CmdTableBuild(data, {})) return 0;
  for (const CmdRow& r : rows)
    if (!CmdTableAppend(data, r.text, r.count)) {
      CmdTableRemove(data);
      return 0;
    }
  return 1;
}

int32_t CheckCard(FRMDLG dlg, uint32_t caption, int32_t failAnswer, int32_t unknownAnswer, bool* ok) {
  HQUIB data = DialogData(dlg);
  *ok = false;
  if (frmDoDialog(DialogWindow(dlg), "SvxRes|CheckCard", 0, data) != kCheckCardDone) {
    frmDoMessageEx(DialogWindow(dlg), kStyleInformation, caption, kTextNotChecked);
    return failAnswer;
  }
  if (EqualNoCase(quib::ItemText(data, items::kType), "unknown")) return unknownAnswer;
  *ok = true;
  return 1;
}

}  // namespace svx::cardops
