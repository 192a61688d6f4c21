// The command runner: a hidden button of a dialog that sends the rows of "CmdTable" to the
// communication thread one at a time. Each answer arrives as a window message that presses the
// button again; it checks the answer, processes it and sends the next row.
#pragma once

#include <cstdint>
#include <string>

#include "frm.h"
#include "items.h"
#include "quib.h"

using items::kLinkQueue;
using items::kReplyQueue;

namespace svx::link {

constexpr uint32_t kCaptionWarning = 3;  // caption text of the runner's messages
constexpr uint32_t kStyleInformation = 64, kStyleExclamation = 48;
constexpr uint32_t kWaitAnswerMs = 60000;
constexpr uint32_t kWaitVersionMs = 3000;
constexpr uint32_t kWaitIdentifyMs = 1000;
constexpr uint32_t kWaitStartMs = 1000;
constexpr uint32_t kWaitStartLongMs = 10000;  // reading, writing and erasing buttons

// Message texts of the runner.
enum : uint32_t {
  kTextNoAnswer = 206,
  kTextTimeout = 207,
  kTextNoEcho = 208,
  kTextNoMemory = 209,
  kTextNoTable = 210,
  kTextDamagedAnswer = 212,
  kTextNotPresent = 145,
  kTextNotIdentifiable = 174,
};

// Control memory of a runner button. The reading and writing runners keep their repeat
// count, blank count, image and card family here too.
constexpr size_t kMaxRowLength = 1024;
struct RunnerState {
  uint32_t hasCommand;
  char command[kMaxRowLength];  // the row in flight
  uint32_t counter;
  uint32_t blanks;
  uint32_t image;
  uint32_t imageLength;
  uint32_t cancel;
  uint32_t family;
  uint32_t failed;  // the writing runner: a step failed, the sequence ends reported as failed
  char address[9];
};

// The running control's state, made on creation (code 1) and reset on code 3.
RunnerState* RunnerStateOf(FRMDLG dlg);
// Starts a sequence: the runner with this tag is pressed as soon as the start message is seen.
// 1, or 0 when the dialog has no such control.
int32_t RunnerStart(FRMDLG dlg, const char* runnerTag, uint32_t startWaitMs);
// Sends row 0 of "CmdTable" and asks for the runner to be pressed when its answer arrives.
// -2, or after message 209 (and the table removed) when the row can't be kept.
int32_t RunnerSendNext(FRMDLG dlg, RunnerState* s, uint32_t waitMs);
// Ends a sequence: "CmdTable" removed, "_Status" cleared.
void RunnerEnd(FRMDLG dlg);
// Asks for the running runner to be pressed when the next answer arrives (at once when one is
// waiting already), or after waitMs with no answer.
void RunnerNotify(FRMDLG dlg, uint32_t waitMs);
// Presses a control of the dialog by posting it the command message.
void RunnerPress(FRMDLG dlg, int32_t index);
// Shows a runner message (caption 3) over the dialog.
void RunnerMessage(FRMDLG dlg, uint32_t style, uint32_t text);
// True when the answer begins with the echo of the command (its text without "\r").
bool RunnerEchoes(const std::string& answer, const char* command);

// One message of the reply queue, freed on every path.
struct ReplyMessage {
  void* block = nullptr;
  ReplyMessage() = default;
  ReplyMessage(const ReplyMessage&) = delete;  // one owner: a copied pointer would be freed twice
  ReplyMessage& operator=(const ReplyMessage&) = delete;
  ~ReplyMessage() { release(); }
  // Frees the message now (the answer text was copied out).
  void release() {
    if (block) msgFreeBlock(block);
    block = nullptr;
  }
  static void msgFreeBlock(void* b);
  int32_t take();  // 0, or the queue's code (9000: nothing there)
  bool hasData() const;
  std::string text() const;  // the data without a terminating zero
};

// The data and input collections of a dialog.
inline HQUIB DialogData(FRMDLG dlg) { return HQUIB(frmGetInfo(dlg, 1)); }
inline HQUIB DialogTemp(FRMDLG dlg) { return HQUIB(frmGetInfo(dlg, 2)); }
inline FRMWND DialogWindow(FRMDLG dlg) { return FRMWND(frmGetInfo(dlg, 3)); }

}  // namespace svx::link

extern "C" {
int32_t CB_Cmd(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_GetBoxVersion(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Cancel(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_hCmd(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_hGetModVer(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_CardInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_hCardInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
}
