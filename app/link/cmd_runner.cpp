// The command runner and the buttons that start, cancel and feed box sequences.
#include <strings.h>

#include <cstring>

#include "frame/standins.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "link/msgqueue.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "items.h"

namespace svx::link {

namespace {

// Window message of a runner press, carrying the control's identifier and handle. RunnerNotify has
// the queue post it, and RunnerPress posts it directly.
constexpr uint32_t kCmdMessage = 0x111;
// Longest "CmdProc" name that is kept; the procedure is called as that name plus " =".
constexpr size_t kMaxProcText = 509;
// Pause between asking the link to change speed and sending the version query again.
constexpr uint32_t kSpeedPauseMs = 100;
// Identifier of the control that is pressed when the version runner ends.
constexpr int32_t kControlCancel = 2;

// The runner kinds: Generic passes answers to the "CmdProc" procedure, Version reads the box
// version, and CardInfo feeds identification.
enum class Runner { Generic, Version, CardInfo };

void clearStatus(HQUIB data) { quibSetItem(data, items::kStatus, nullptr, 0); }

void makeAvailable(FRMDLG dlg, const char* tag) {
  int32_t i = frmGetIndexFromTag(dlg, tag);
  if (i >= 0) frmSetAccess(dlg, i, FRM_ACCESS_FULL);
}

void dropCommand(RunnerState* s) {
  // Once the command is cleared, the next answer is not checked for an echo, and responseText has
  // no echo to skip.
  s->hasCommand = 0;
  s->command[0] = 0;
}

// Registers for the next answer with the runner's own identifier and window.
void pressId(FRMDLG dlg, int32_t id) {
  int32_t i = frmGetIndexFromId(dlg, id);
  if (i >= 0) RunnerPress(dlg, i);
}

// After the cancel flag: the pending reads go, the closing rows stay.
void dropPendingReads(HQUIB data, RunnerState* s) {
  // Row 0 is the command being answered, which the caller deletes. Deletion stops at the first row
  // that is not a read, so the rows [current, read, read, led off] become [current, led off].
  for (std::string row; CmdTableRow(data, 1, &row) && StartsNoCase(row, "read");) CmdTableDelete(data, 1);
  s->counter = 0;
}

// The text of the answer after the echo, ended two characters before its last "?".
std::string responseText(const std::string& answer, const char* command) {
  // Example: for command "id0\r" and answer "id0\r\n5A\r\n?", the echo is 3 characters long. The
  // last "?" is at 9 and the text ends at 7, which gives "\r\n5A", the leading line end that
  // DP_Identify drops. No "?", or a text end that is not after the echo, gives an empty text.
  size_t echo = std::strlen(command);
  if (echo && command[echo - 1] == '\r') --echo;
  size_t q = answer.rfind('?');
  if (q == std::string::npos || q < 2) return "";
  size_t end = q - 2;
  return end > echo ? answer.substr(echo, end - echo) : "";
}

void runCmdProc(FRMDLG dlg, const std::string& answer, const RunnerState* s) {
  HQUIB data = DialogData(dlg);
  std::string proc = quib::ItemText(data, "CmdProc");
  if (proc.empty()) return;
  if (proc.size() > kMaxProcText) proc.resize(kMaxProcText);
  std::string response = responseText(answer, s->hasCommand ? s->command : "");
  // An empty answer removes "CmdResponse", so the procedure never sees the previous answer again.
  // The " =" call is what the procedure treats as its answer call.
  if (response.empty()) RemoveItem(DialogTemp(dlg), "CmdResponse");
  else quibSetString(DialogTemp(dlg), "CmdResponse", response.c_str());
  std::string command = proc + " =";
  frmDoProcedure(DialogWindow(dlg), command.c_str(), DialogTemp(dlg), DialogData(dlg));
}

void processIdentification(FRMDLG dlg, const std::string& answer, RunnerState* s) {
  HQUIB data = DialogData(dlg);
  IdentifyOutcome out;
  IdentifyAnswer(data, answer.data(), answer.size(), &out);
  // Both outcomes can apply to one answer. Not identifiable resets the counter and shows a
  // message. A damaged answer is reported with its command, without the carriage return.
  if (out.notIdentifiable) {
    s->counter = 0;
    RunnerMessage(dlg, kStyleInformation, kTextNotIdentifiable);
  }
  if (out.damaged) {
    std::string command(s->command);
    if (!command.empty() && command.back() == '\r') command.pop_back();
    frmDoMessageFmtEx(DialogWindow(dlg), kStyleInformation, kCaptionWarning, kTextDamagedAnswer, command.c_str());
  }
}

// What happens after the last row.
int32_t finish(FRMDLG dlg, Runner kind, RunnerState* s, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  // RunnerEnd comes first, so the table is gone and the greyed buttons return whatever the
  // outcome. CardInfo is checked for "Not Present" in "CardDetect" and the other kinds in
  // "CardType". That case puts the resource text into the status and returns -2.
  RunnerEnd(dlg);
  if (kind == Runner::CardInfo) {
    makeAvailable(dlg, "EraseCard");
    makeAvailable(dlg, "CardInfo");
  }
  bool notPresent = EqualNoCase(quib::ItemText(data, kind == Runner::CardInfo ? "CardDetect" : "CardType"), "Not Present");
  if (notPresent) {
    char text[256];
    if (frmLoadString(kTextNotPresent, text, sizeof text)) quibSetString(data, items::kStatus, text);
    return -2;
  }
  if (s->cancel && kind == Runner::CardInfo) {
    // A cancelled identification is no identified card: the dialog ends as cancelled, never
    // with the runner's own result that callers take for a card found.
    frmEndDialog(dlg, 2, "cancel");
    return -2;
  }
  // Other cancelled sequences end with 1 and skip the default procedure.
  if (s->cancel) return 1;
  return frmCtlDefProc(dlg, code, p1, p2);
}

// One press of a runner: take an answer, process it, send the next row.
int32_t activate(FRMDLG dlg, Runner kind, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  RunnerState* s = RunnerStateOf(dlg);
  if (!s) return -2;
  ReplyMessage m;
  // The message taken is either the empty start message from RunnerStart, a "_Cancel_" from
  // CB_Cancel, or an answer from the link. A failed take ends the sequence, returning 1 for the
  // version runner and -2 otherwise.
  if (m.take() != 0) {
    RunnerMessage(dlg, kStyleExclamation, kTextNoAnswer);
    RunnerEnd(dlg);
    if (kind == Runner::CardInfo) makeAvailable(dlg, "CardInfo");
    return kind == Runner::Version ? 1 : -2;
  }
  if (kind != Runner::Version) {
    // Each cancel message sets the flag and is freed. When no other message follows, the runner
    // registers again for the answer still due. The version runner does not look for cancel
    // messages.
    while (m.hasData() && strncasecmp(m.text().c_str(), "_Cancel_", 8) == 0) {
      s->cancel = 1;
      ReplyMessage::msgFreeBlock(m.block);
      m.block = nullptr;
      if (m.take() != 0) {
        RunnerNotify(dlg, kWaitAnswerMs);
        return -2;
      }
    }
  }
  // CardInfo waits its own time between rows, but its first row uses the generic answer wait.
  uint32_t wait = kind == Runner::Version ? kWaitVersionMs : kind == Runner::CardInfo ? kWaitIdentifyMs : kWaitAnswerMs;
  // A message without data is the start message: the first row is sent, or a message is shown when
  // no table exists.
  if (!m.hasData()) {
    if (!CmdTableExists(data)) {
      RunnerMessage(dlg, kStyleInformation, kTextNoTable);
      return -2;
    }
    return RunnerSendNext(dlg, s, kind == Runner::CardInfo ? kWaitAnswerMs : wait);
  }
  std::string answer = m.text();
  // A timeout drops the command, so a late answer is not echo-checked. The version table holds the
  // query twice. After the first timeout, the link is asked to switch speed and the second copy is
  // sent. After the second timeout, the runner ends by pressing the cancel control.
  if (StartsNoCase(answer, "timeout")) {
    dropCommand(s);
    if (kind == Runner::Version) {
      CmdTableDelete(data, 0);
      if (CmdTableRows(data) > 0) {  // ask once more at the other rate of the pair
        msgPost(kLinkQueue, kReplyQueue, "speed", 5);
        plat::sleepMs(kSpeedPauseMs);
        return RunnerSendNext(dlg, s, kWaitVersionMs);
      }
      RunnerEnd(dlg);
      pressId(dlg, kControlCancel);
      return -2;
    }
    RunnerMessage(dlg, kStyleInformation, kTextTimeout);
    RunnerEnd(dlg);
    if (kind == Runner::CardInfo) makeAvailable(dlg, "CardInfo");
    return -2;
  }
  // A missing echo is only reported; the answer is still processed.
  if (s->hasCommand && !RunnerEchoes(answer, s->command)) RunnerMessage(dlg, kStyleInformation, kTextNoEcho);
  if (kind == Runner::Version) {
    if (StartsNoCase(answer, "rep")) {
      size_t q = answer.find('?');
      size_t end = q != std::string::npos && q >= 2 ? q - 2 : 0;
      // 12 is the length of the echo "rep 00 00 02", and the text ends two characters before the
      // first "?". An answer without a usable text sets no "ModuleVersion", so CB_GetBoxVersion
      // starts the query again on a later state query.
      if (end > 12) quibSetString(data, "ModuleVersion", answer.substr(12, end - 12).c_str());
      if (quibGetNumeric(data, "bUSB")) frame::SupportVersionRead();
    }
    // Any version answer ends the sequence, and RunnerEnd removes the unused second query.
    dropCommand(s);
    pressId(dlg, kControlCancel);
    RunnerEnd(dlg);
    return -2;
  }
  if (kind == Runner::CardInfo) processIdentification(dlg, answer, s);
  else runCmdProc(dlg, answer, s);
  // Order matters here. The procedure has already read row 0 as its command before that row is
  // deleted. With cancel set, the pending reads go before the current row is deleted, leaving only
  // the closing rows to send.
  dropCommand(s);
  if (s->cancel) dropPendingReads(data, s);
  CmdTableDelete(data, 0);
  // IdentifySkipChipRows works on the table whose first row is now the next command.
  if (kind == Runner::CardInfo) IdentifySkipChipRows(data);
  if (CmdTableRows(data) > 0) return RunnerSendNext(dlg, s, wait);
  return finish(dlg, kind, s, code, p1, p2);
}

int32_t runnerProc(FRMDLG dlg, Runner kind, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_CREATE || code == FRM_SHOWN) {
    RunnerState* s = RunnerStateOf(dlg);
    // Each showing of the dialog clears the state up to "address" and resets the address to "ff ff
    // ff". FRM_CREATE only makes sure the state exists.
    if (s && code == FRM_SHOWN) {
      std::memset(s, 0, offsetof(RunnerState, address));
      std::memcpy(s->address, "ff ff ff", 9);
    }
    return frmCtlDefProc(dlg, code, p1, p2);
  }
  if (code == FRM_PRESSED) return activate(dlg, kind, code, p1, p2);
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t busyState(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  // While a command table exists a sequence is running, and the button stays greyed until
  // RunnerEnd removes the table.
  if (CmdTableExists(DialogData(dlg))) return FRM_STATE_GREYED;
  return frmCtlDefProc(dlg, code, p1, p2);
}

}  // namespace

void ReplyMessage::msgFreeBlock(void* b) { msgFree(b); }

int32_t ReplyMessage::take() {
  // Clearing block first makes hasData false after a failed receive.
  block = nullptr;
  return msgReceive(kReplyQueue, 0, 1, &block);
}

bool ReplyMessage::hasData() const { return block && msgBlockData(block) && msgBlockLength(block) > 0; }

std::string ReplyMessage::text() const {
  if (!hasData()) return "";
  std::string t(reinterpret_cast<const char*>(msgBlockData(block)), msgBlockLength(block));
  while (!t.empty() && t.back() == 0) t.pop_back();
  return t;
}

RunnerState* RunnerStateOf(FRMDLG dlg) {
  // The state lives in the control's own memory and is created zeroed, with address "ff ff ff", on
  // first use. When that memory cannot be had the result is null, and the callers then return -2.
  if (void* p = frmCtlMemRetrieve(dlg)) return static_cast<RunnerState*>(p);
  void* p = frmCtlMemAlloc(dlg, sizeof(RunnerState));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(RunnerState));
  auto* s = static_cast<RunnerState*>(p);
  std::memcpy(s->address, "ff ff ff", 9);
  return s;
}

bool RunnerEchoes(const std::string& answer, const char* command) {
  size_t n = std::strlen(command);
  // The last character of command is taken to be the carriage return the box does not echo. For
  // "id0\r", the first three characters are compared, ignoring case. An empty command always
  // matches.
  if (n) --n;  // the carriage return is not echoed
  return answer.size() >= n && strncasecmp(answer.c_str(), command, n) == 0;
}

void RunnerMessage(FRMDLG dlg, uint32_t style, uint32_t text) {
  frmDoMessageEx(DialogWindow(dlg), style, kCaptionWarning, text);
}

void RunnerNotify(FRMDLG dlg, uint32_t waitMs) {
  const int32_t self = frmGetIndexFromHandle(dlg);
  const plat::Wnd wnd = plat::Wnd(DialogWindow(dlg));
  const uintptr_t id = uint32_t(frmGetItemInfo(dlg, self, 2));
  const intptr_t handle = frmGetItemInfo(dlg, self, 4096);
  // An answer that arrived since the queue was last looked at registers no waiter: the runner
  // presses itself now, or it would wait for a notice that never comes.
  if (msgNotifyWindow(kReplyQueue, wnd, kCmdMessage, id, handle, waitMs) == MSG_MESSAGES_WAITING)
    plat::postMessage(wnd, kCmdMessage, id, handle);
}

void RunnerPress(FRMDLG dlg, int32_t index) {
  plat::postMessage(plat::Wnd(DialogWindow(dlg)), kCmdMessage, uintptr_t(uint32_t(frmGetItemInfo(dlg, index, 2))),
                    intptr_t(frmGetItemInfo(dlg, index, 4096)));
}

void RunnerEnd(FRMDLG dlg) {
  HQUIB data = DialogData(dlg);
  // Removing the table ends the busy state that busyState and CB_Cancel test.
  CmdTableRemove(data);
  clearStatus(data);
}

int32_t RunnerStart(FRMDLG dlg, const char* runnerTag, uint32_t startWaitMs) {
  int32_t i = frmGetIndexFromTag(dlg, runnerTag);
  // A tag not found in the dialog gives 0 and starts nothing.
  if (i < 0) return 0;
  plat::Wnd wnd = plat::Wnd(DialogWindow(dlg));
  uintptr_t id = uint32_t(frmGetItemInfo(dlg, i, 2));
  intptr_t handle = frmGetItemInfo(dlg, i, 4096);
  // Answers of an earlier sequence that nobody took are dropped first.
  while (msgNotifyWindow(kReplyQueue, wnd, kCmdMessage, id, handle, startWaitMs) == MSG_MESSAGES_WAITING)
    msgReceive(kReplyQueue, 0, 1, nullptr);
  // The empty message posted here is what the runner's first press reads as the start.
  msgPost(kReplyQueue, kReplyQueue, nullptr, 0);
  return 1;
}

int32_t RunnerSendNext(FRMDLG dlg, RunnerState* s, uint32_t waitMs) {
  HQUIB data = DialogData(dlg);
  std::string row;
  if (!CmdTableRow(data, 0, &row)) return -2;
  // A row that would not fit in command with its NUL ends the whole sequence by removing the
  // table.
  if (row.size() + 1 > sizeof s->command) {
    RunnerMessage(dlg, kStyleInformation, kTextNoMemory);
    CmdTableRemove(data);
    return -2;
  }
  std::memcpy(s->command, row.c_str(), row.size() + 1);
  std::string status = row;
  if (!status.empty() && status.back() == '\r') status.pop_back();
  quibSetString(data, items::kStatus, status.c_str());
  // The notice is registered before the row is posted, so the answer finds the runner already
  // waiting. The row goes to the link with two NUL bytes appended. Every path returns -2.
  RunnerNotify(dlg, waitMs);
  std::string bytes = row;
  bytes.push_back('\0');
  bytes.push_back('\0');
  msgPost(kLinkQueue, kReplyQueue, bytes.data(), uint32_t(bytes.size()));
  s->hasCommand = 1;
  return -2;
}

}  // namespace svx::link

using namespace svx::link;

extern "C" {

int32_t CB_hCmd(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) { return runnerProc(dlg, Runner::Generic, code, p1, p2); }

int32_t CB_hGetModVer(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  return runnerProc(dlg, Runner::Version, code, p1, p2);
}

int32_t CB_hCardInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  return runnerProc(dlg, Runner::CardInfo, code, p1, p2);
}

int32_t CB_Cmd(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  // The button stays greyed while any sequence runs.
  if (code == FRM_BTNSTATE) return busyState(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  // The button's own action (a command procedure's "?") builds the table and "CmdProc" as
  // soon as this returns; the start message is only served after that, by the dialog's loop.
  RunnerStart(dlg, "hCmd", kWaitStartMs);
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t CB_GetBoxVersion(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  // The query starts on a button-state query, not on a press, and only when no version is known
  // and no sequence runs. The second copy of the query is the retry at the other rate.
  if (code == FRM_BTNSTATE && !quibGetType(data, "ModuleVersion") && !CmdTableExists(data)) {
    CmdTableBuild(data, {"rep 00 00 02\r", "rep 00 00 02\r"});
    RunnerStart(dlg, "hGetModVer", kWaitStartMs);
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t CB_Cancel(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  // With no sequence running it just returns 1. Otherwise the cancel goes through the reply queue,
  // so the runner sees it when it next takes a message, and any answer still due is handled.
  if (!CmdTableExists(DialogData(dlg))) return 1;
  msgPost(kReplyQueue, kReplyQueue, "_Cancel_", 8);
  return -2;
}

int32_t CB_CardInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_BTNSTATE) return busyState(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB data = DialogData(dlg);
  // A second press while identification runs does nothing. Otherwise the items of the last
  // identification are cleared before the new table is built.
  if (CmdTableExists(data)) return -2;
  IdentifyClearItems(data);
  CmdTableBuild(data, IdentifyTable());
  RunnerStart(dlg, "hCardInfo", kWaitStartMs);
  return -2;
}

}  // extern "C"
