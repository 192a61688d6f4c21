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

namespace {

constexpr uint32_t kCmdMessage = 0x111;
constexpr size_t kMaxProcText = 509;
constexpr uint32_t kSpeedPauseMs = 100;
constexpr int32_t kControlCancel = 2;

enum class Runner { Generic, Version, CardInfo };

void clearStatus(HQUIB data) { quibSetItem(data, items::kStatus, nullptr, 0); }

void makeAvailable(FRMDLG dlg, const char* tag) {
  int32_t i = frmGetIndexFromTag(dlg, tag);
  if (i >= 0) frmSetAccess(dlg, i, FRM_ACCESS_FULL);
}

void dropCommand(RunnerState* s) {
  s->hasCommand = 0;
  s->command[0] = 0;
}

// Registers for the next answer with the runner's own identifier and window.
void pressId(FRMDLG dlg, int32_t id) {
  int32_t i = frmGetIndexFromId(dlg, id);
  if (i >= 0) runnerPress(dlg, i);
}

// After the cancel flag: the pending reads go, the closing rows stay.
void dropPendingReads(HQUIB data, RunnerState* s) {
  for (std::string row; cmdTableRow(data, 1, &row) && startsNoCase(row, "read");) cmdTableDelete(data, 1);
  s->counter = 0;
}

// The text of the answer after the echo, ended two characters before its last "?".
std::string responseText(const std::string& answer, const char* command) {
  size_t echo = std::strlen(command);
  if (echo && command[echo - 1] == '\r') --echo;
  size_t q = answer.rfind('?');
  if (q == std::string::npos || q < 2) return "";
  size_t end = q - 2;
  return end > echo ? answer.substr(echo, end - echo) : "";
}

void runCmdProc(FRMDLG dlg, const std::string& answer, const RunnerState* s) {
  HQUIB data = dialogData(dlg);
  std::string proc = quib::ItemText(data, "CmdProc");
  if (proc.empty()) return;
  if (proc.size() > kMaxProcText) proc.resize(kMaxProcText);
  std::string response = responseText(answer, s->hasCommand ? s->command : "");
  if (response.empty()) removeItem(dialogTemp(dlg), "CmdResponse");
  else quibSetString(dialogTemp(dlg), "CmdResponse", response.c_str());
  std::string command = proc + " =";
  frmDoProcedure(dialogWindow(dlg), command.c_str(), dialogTemp(dlg), dialogData(dlg));
}

void processIdentification(FRMDLG dlg, const std::string& answer, RunnerState* s) {
  HQUIB data = dialogData(dlg);
  IdentifyOutcome out;
  identifyAnswer(data, answer.data(), answer.size(), &out);
  if (out.notIdentifiable) {
    s->counter = 0;
    runnerMessage(dlg, kStyleInformation, kTextNotIdentifiable);
  }
  if (out.damaged) {
    std::string command(s->command);
    if (!command.empty() && command.back() == '\r') command.pop_back();
    frmDoMessageFmtEx(dialogWindow(dlg), kStyleInformation, kCaptionWarning, kTextDamagedAnswer, command.c_str());
  }
}

// What happens after the last row.
int32_t finish(FRMDLG dlg, Runner kind, RunnerState* s, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = dialogData(dlg);
  runnerEnd(dlg);
  if (kind == Runner::CardInfo) {
    makeAvailable(dlg, "EraseCard");
    makeAvailable(dlg, "CardInfo");
  }
  bool notPresent = equalNoCase(quib::ItemText(data, kind == Runner::CardInfo ? "CardDetect" : "CardType"), "Not Present");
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
  if (s->cancel) return 1;
  return frmCtlDefProc(dlg, code, p1, p2);
}

// One press of a runner: take an answer, process it, send the next row.
int32_t activate(FRMDLG dlg, Runner kind, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = dialogData(dlg);
  RunnerState* s = runnerState(dlg);
  if (!s) return -2;
  ReplyMessage m;
  if (m.take() != 0) {
    runnerMessage(dlg, kStyleExclamation, kTextNoAnswer);
    runnerEnd(dlg);
    if (kind == Runner::CardInfo) makeAvailable(dlg, "CardInfo");
    return kind == Runner::Version ? 1 : -2;
  }
  if (kind != Runner::Version) {
    while (m.hasData() && strncasecmp(m.text().c_str(), "_Cancel_", 8) == 0) {
      s->cancel = 1;
      ReplyMessage::msgFreeBlock(m.block);
      m.block = nullptr;
      if (m.take() != 0) {
        runnerNotify(dlg, kWaitAnswerMs);
        return -2;
      }
    }
  }
  uint32_t wait = kind == Runner::Version ? kWaitVersionMs : kind == Runner::CardInfo ? kWaitIdentifyMs : kWaitAnswerMs;
  if (!m.hasData()) {
    if (!cmdTableExists(data)) {
      runnerMessage(dlg, kStyleInformation, kTextNoTable);
      return -2;
    }
    return runnerSendNext(dlg, s, kind == Runner::CardInfo ? kWaitAnswerMs : wait);
  }
  std::string answer = m.text();
  if (startsNoCase(answer, "timeout")) {
    dropCommand(s);
    if (kind == Runner::Version) {
      cmdTableDelete(data, 0);
      if (cmdTableRows(data) > 0) {  // ask once more at the other rate of the pair
        msgPost(kLinkQueue, kReplyQueue, "speed", 5);
        plat::sleepMs(kSpeedPauseMs);
        return runnerSendNext(dlg, s, kWaitVersionMs);
      }
      runnerEnd(dlg);
      pressId(dlg, kControlCancel);
      return -2;
    }
    runnerMessage(dlg, kStyleInformation, kTextTimeout);
    runnerEnd(dlg);
    if (kind == Runner::CardInfo) makeAvailable(dlg, "CardInfo");
    return -2;
  }
  if (s->hasCommand && !runnerEchoes(answer, s->command)) runnerMessage(dlg, kStyleInformation, kTextNoEcho);
  if (kind == Runner::Version) {
    if (startsNoCase(answer, "rep")) {
      size_t q = answer.find('?');
      size_t end = q != std::string::npos && q >= 2 ? q - 2 : 0;
      if (end > 12) quibSetString(data, "ModuleVersion", answer.substr(12, end - 12).c_str());
      if (quibGetNumeric(data, "bUSB")) supportVersionRead();
    }
    dropCommand(s);
    pressId(dlg, kControlCancel);
    runnerEnd(dlg);
    return -2;
  }
  if (kind == Runner::CardInfo) processIdentification(dlg, answer, s);
  else runCmdProc(dlg, answer, s);
  dropCommand(s);
  if (s->cancel) dropPendingReads(data, s);
  cmdTableDelete(data, 0);
  if (kind == Runner::CardInfo) identifySkipChipRows(data);
  if (cmdTableRows(data) > 0) return runnerSendNext(dlg, s, wait);
  return finish(dlg, kind, s, code, p1, p2);
}

int32_t runnerProc(FRMDLG dlg, Runner kind, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_CREATE || code == FRM_SHOWN) {
    RunnerState* s = runnerState(dlg);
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
  if (cmdTableExists(dialogData(dlg))) return FRM_STATE_GREYED;
  return frmCtlDefProc(dlg, code, p1, p2);
}

}  // namespace

void ReplyMessage::msgFreeBlock(void* b) { msgFree(b); }

int32_t ReplyMessage::take() {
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

RunnerState* runnerState(FRMDLG dlg) {
  if (void* p = frmCtlMemRetrieve(dlg)) return static_cast<RunnerState*>(p);
  void* p = frmCtlMemAlloc(dlg, sizeof(RunnerState));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(RunnerState));
  auto* s = static_cast<RunnerState*>(p);
  std::memcpy(s->address, "ff ff ff", 9);
  return s;
}

bool runnerEchoes(const std::string& answer, const char* command) {
  size_t n = std::strlen(command);
  if (n) --n;  // the carriage return is not echoed
  return answer.size() >= n && strncasecmp(answer.c_str(), command, n) == 0;
}

void runnerMessage(FRMDLG dlg, uint32_t style, uint32_t text) {
  frmDoMessageEx(dialogWindow(dlg), style, kCaptionWarning, text);
}

void runnerNotify(FRMDLG dlg, uint32_t waitMs) {
  const int32_t self = frmGetIndexFromHandle(dlg);
  const plat::Wnd wnd = plat::Wnd(dialogWindow(dlg));
  const uintptr_t id = uint32_t(frmGetItemInfo(dlg, self, 2));
  const intptr_t handle = frmGetItemInfo(dlg, self, 4096);
  // An answer that arrived since the queue was last looked at registers no waiter: the runner
  // presses itself now, or it would wait for a notice that never comes.
  if (msgNotifyWindow(kReplyQueue, wnd, kCmdMessage, id, handle, waitMs) == MSG_MESSAGES_WAITING)
    plat::postMessage(wnd, kCmdMessage, id, handle);
}

void runnerPress(FRMDLG dlg, int32_t index) {
  plat::postMessage(plat::Wnd(dialogWindow(dlg)), kCmdMessage, uintptr_t(uint32_t(frmGetItemInfo(dlg, index, 2))),
                    intptr_t(frmGetItemInfo(dlg, index, 4096)));
}

void runnerEnd(FRMDLG dlg) {
  HQUIB data = dialogData(dlg);
  cmdTableRemove(data);
  clearStatus(data);
}

int32_t runnerStart(FRMDLG dlg, const char* runnerTag, uint32_t startWaitMs) {
  int32_t i = frmGetIndexFromTag(dlg, runnerTag);
  if (i < 0) return 0;
  plat::Wnd wnd = plat::Wnd(dialogWindow(dlg));
  uintptr_t id = uint32_t(frmGetItemInfo(dlg, i, 2));
  intptr_t handle = frmGetItemInfo(dlg, i, 4096);
  // Answers of an earlier sequence that nobody took are dropped first.
  while (msgNotifyWindow(kReplyQueue, wnd, kCmdMessage, id, handle, startWaitMs) == MSG_MESSAGES_WAITING)
    msgReceive(kReplyQueue, 0, 1, nullptr);
  msgPost(kReplyQueue, kReplyQueue, nullptr, 0);
  return 1;
}

int32_t runnerSendNext(FRMDLG dlg, RunnerState* s, uint32_t waitMs) {
  HQUIB data = dialogData(dlg);
  std::string row;
  if (!cmdTableRow(data, 0, &row)) return -2;
  if (row.size() + 1 > sizeof s->command) {
    runnerMessage(dlg, kStyleInformation, kTextNoMemory);
    cmdTableRemove(data);
    return -2;
  }
  std::memcpy(s->command, row.c_str(), row.size() + 1);
  std::string status = row;
  if (!status.empty() && status.back() == '\r') status.pop_back();
  quibSetString(data, items::kStatus, status.c_str());
  runnerNotify(dlg, waitMs);
  std::string bytes = row;
  bytes.push_back('\0');
  bytes.push_back('\0');
  msgPost(kLinkQueue, kReplyQueue, bytes.data(), uint32_t(bytes.size()));
  s->hasCommand = 1;
  return -2;
}

extern "C" {

int32_t CB_hCmd(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) { return runnerProc(dlg, Runner::Generic, code, p1, p2); }

int32_t CB_hGetModVer(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  return runnerProc(dlg, Runner::Version, code, p1, p2);
}

int32_t CB_hCardInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  return runnerProc(dlg, Runner::CardInfo, code, p1, p2);
}

int32_t CB_Cmd(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_BTNSTATE) return busyState(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  // The button's own action (a command procedure's "?") builds the table and "CmdProc" as
  // soon as this returns; the start message is only served after that, by the dialog's loop.
  runnerStart(dlg, "hCmd", kWaitStartMs);
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t CB_GetBoxVersion(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = dialogData(dlg);
  if (code == FRM_BTNSTATE && !quibGetType(data, "ModuleVersion") && !cmdTableExists(data)) {
    cmdTableBuild(data, {"rep 00 00 02\r", "rep 00 00 02\r"});
    runnerStart(dlg, "hGetModVer", kWaitStartMs);
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t CB_Cancel(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  if (!cmdTableExists(dialogData(dlg))) return 1;
  msgPost(kReplyQueue, kReplyQueue, "_Cancel_", 8);
  return -2;
}

int32_t CB_CardInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_BTNSTATE) return busyState(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB data = dialogData(dlg);
  if (cmdTableExists(data)) return -2;
  identifyClearItems(data);
  cmdTableBuild(data, identifyTable());
  runnerStart(dlg, "hCardInfo", kWaitStartMs);
  return -2;
}

}  // extern "C"
