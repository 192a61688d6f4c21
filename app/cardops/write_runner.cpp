// The writing runner "hCardWrite": sends the rows of a write or erase sequence. Each write row
// stands for up to 256 half-block lines, made from the card image as they are sent; blank
// half-blocks are passed over, a wrong echo resends the line, a long erase is waited for.
#include <algorithm>
#include <cstring>
#include <string>

#include "cardops/cardops.h"
#include "cardops/cardops_internal.h"
#include "cards/live_buffers.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "link/msgqueue.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "items.h"

using namespace svx::link;

namespace svx::cardops {
namespace {

constexpr uint32_t kTextWriteTimeout = 211, kTextWritten = 136;
constexpr uint32_t kCaptionWrite = 5;

bool dropWriteRows(HQUIB data, RunnerState* s) {
  s->counter = 0;
  return DropRowsAfterFirst(data, &IsWriteRow);
}

void releaseImage(HQUIB data, RunnerState* s) {
  if (s->image) LiveBufferRelease(int32_t(s->image));
  s->image = 0;
  RemoveItem(data, items::kCardImage);
}

// The erase answer's last word must be "ok"; otherwise the person sees the answer.
bool eraseAnswerOk(FRMDLG dlg, std::string answer) {
  while (!answer.empty() && (answer.back() == '\0' || answer.back() == '?' || answer.back() == '\r' ||
                             answer.back() == '\n'))
    answer.pop_back();
  const size_t blank = answer.rfind(' ');
  if (blank == std::string::npos) {
    frmDoMessage(DialogWindow(dlg), kStyleExclamation, "", "Severe failure!");
    return false;
  }
  if (EqualNoCase(answer.substr(blank + 1), "ok")) return true;
  frmDoMessage(DialogWindow(dlg), kStyleExclamation, "", answer.c_str());
  return false;
}

// The write lines the rows of the sequence stand for, from the given row on.
uint32_t writeLinesFrom(HQUIB data, int32_t from) {
  uint32_t lines = 0;
  std::string row;
  for (int32_t r = from; CmdTableRow(data, r, &row); ++r)
    if (IsWriteRow(row)) lines += uint32_t(std::max(0, CmdTableCount(data, r)));
  return lines;
}

// Counts the lines of the sequence, not addresses: a region is written in two passes (the
// first halves of its blocks, then the second), so the address goes back and forth.
void showLinesDone(HQUIB data, const RunnerState* s) {
  const uint32_t left = s->counter + writeLinesFrom(data, 1);
  const uint32_t total = std::max(uint32_t(std::max(0, quibGetNumeric(data, "_Total"))), left);
  ShowProgress(data, "writing", "lines", total - left, total);
}

// Sends the write line of row 0 for the block the counter names. False when the row's
// half-block lies outside the image (the writes are then given up).
bool sendWriteLine(FRMDLG dlg, RunnerState* s, const std::string& row, uint32_t repeat) {
  uint32_t size = 0;
  const void* p = LiveBufferLookup(int32_t(s->image), &size);
  const ByteView image{static_cast<const uint8_t*>(p), p ? size : 0};
  const uint32_t block = SkipBlankHalfBlocks(row, repeat, &s->counter, image);
  std::string line;
  if (!BuildWriteLine(row, block, image, &line) || line.size() + 1 > sizeof s->command) return false;
  showLinesDone(DialogData(dlg), s);
  std::string status = row.substr(0, row.size() - 1);
  if (status.size() >= 10) status.replace(8, 2, line.substr(8, 2));
  quibSetString(DialogData(dlg), items::kStatus, status.c_str());
  PostToBox(dlg, s, line, kWaitAnswerMs);
  return true;
}

int32_t finishWriting(FRMDLG dlg, RunnerState* s, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  RunnerEnd(dlg);
  ClearProgress(data);
  releaseImage(data, s);
  frmBeep();
  if (s->cancel) return 1;
  if (s->failed) {
    quibSetNumeric(data, items::kCardFailed, 1);
    return -1;
  }
  frmDoMessageEx(DialogWindow(dlg), kStyleInformation, kCaptionWrite, kTextWritten);
  return frmCtlDefProc(dlg, code, p1, p2);
}

// The command table would not give up a row: the sequence ends here, reported as failed.
int32_t abandon(FRMDLG dlg, RunnerState* s) {
  HQUIB data = DialogData(dlg);
  RunnerMessage(dlg, kStyleInformation, kTextNoMemory);
  RunnerEnd(dlg);
  ClearProgress(data);
  releaseImage(data, s);
  quibSetNumeric(data, items::kCardFailed, 1);
  return -1;
}

int32_t activate(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  RunnerState* s = RunnerStateOf(dlg);
  if (!s) return -2;
  ReplyMessage m;
  const int32_t taken = TakeAnswer(dlg, s, &m);
  if (taken == kCancelNoted) return -2;
  if (taken != 0) {
    if (s->hasCommand && IsEraseRow(s->command)) {
      quibSetString(data, items::kStatus, "Erase taking too long");
      frmBeep();
      RunnerNotify(dlg, kWaitAnswerMs);
      return -2;
    }
    RunnerMessage(dlg, kStyleExclamation, kTextNoAnswer);
    RunnerEnd(dlg);
    releaseImage(data, s);
    quibSetNumeric(data, items::kCardFailed, 1);
    return frmCtlDefProc(dlg, code, p1, p2);
  }
  if (!m.hasData()) {  // the start message
    if (!CmdTableExists(data)) {
      RunnerMessage(dlg, kStyleInformation, kTextNoTable);
      return -2;
    }
    s->image = uint32_t(quibGetNumeric(data, items::kCardImage));
    quibSetNumeric(data, "_Total", int32_t(writeLinesFrom(data, 0)));
    s->counter = 0;
    s->failed = 0;
    return RunnerSendNext(dlg, s, kWaitAnswerMs);
  }
  const std::string answer = m.text();
  const std::string command = s->hasCommand ? s->command : "";
  if (StartsNoCase(answer, "timeout")) {
    // A write line is named by its command and address, not its data.
    std::string shown = command.substr(0, IsWriteRow(command) ? 13 : command.find('\r'));
    frmDoMessageFmtEx(DialogWindow(dlg), kStyleInformation, kCaptionWarning, kTextWriteTimeout, shown.c_str());
    if (IsEraseRow(command)) s->failed = 1;
  }
  if (s->hasCommand && !RunnerEchoes(answer, s->command)) {
    if (IsWriteRow(command)) ++s->counter;
    else RunnerMessage(dlg, kStyleInformation, kTextNoEcho);
  } else if (IsEraseRow(answer) && !eraseAnswerOk(dlg, answer)) {
    s->failed = 1;
  }
  s->hasCommand = 0;
  s->command[0] = 0;
  m.release();
  if ((s->cancel || s->failed) && !dropWriteRows(data, s)) return abandon(dlg, s);
  if (s->counter == 0 && !DeleteRow(data, 0)) return abandon(dlg, s);
  for (std::string row; CmdTableRow(data, 0, &row);) {
    const uint32_t repeat = uint32_t(CmdTableCount(data, 0));
    if (s->counter > 0) --s->counter;
    else if ((s->counter = repeat) > 0) --s->counter;
    if (!IsWriteRow(row) || repeat == 0) {
      if (IsEraseRow(row)) ShowPhase(data, "erasing");
      return RunnerSendNext(dlg, s, kWaitAnswerMs);
    }
    if (sendWriteLine(dlg, s, row, repeat)) return -2;
    s->failed = 1;  // a row that reaches past the image: nothing more is written
    if (!dropWriteRows(data, s) || !DeleteRow(data, 0)) return abandon(dlg, s);
  }
  return finishWriting(dlg, s, code, p1, p2);
}

}  // namespace
}  // namespace svx::cardops

extern "C" int32_t CB_hCardWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_PRESSED) return svx::cardops::activate(dlg, code, p1, p2);
  if (code == FRM_SHOWN) svx::cardops::ResetRunner(dlg);
  return frmCtlDefProc(dlg, code, p1, p2);
}
