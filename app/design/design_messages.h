// Messages of the design code (numbered texts of the resource module). They all go through
// ShowDesignMessage, which records the number and arguments and asks the installed handler
// for the answer; the dialog manager installs a handler that shows the real message box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svx {

// Message box styles used by the design code.
constexpr uint32_t kMbOk = 0x0, kMbOkCancel = 0x1, kMbYesNo = 0x4;
constexpr uint32_t kMbIconStop = 0x10, kMbIconExclamation = 0x30, kMbIconInformation = 0x40;
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr int kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7;

struct DesignMessage {
  uint32_t owner = 0;
  int number = 0;             // resource text number (101, 122, 138, 148, ...)
  uint32_t style = 0;
  std::vector<std::string> args;  // the values the message is formatted with, in order
};

using DesignMessageHandler = int (*)(const DesignMessage& msg);

// Installs the handler and returns the previous one (null restores the default, which writes
// the message to stderr and answers with the style's default button).
DesignMessageHandler SetDesignMessageHandler(DesignMessageHandler fn);

// Records the message as the thread's last one and returns the handler's answer.
int ShowDesignMessage(uint32_t owner, int number, uint32_t style, std::vector<std::string> args);

// The last message shown on this thread (number 0 when none); ClearLastDesignMessage resets it.
const DesignMessage& LastDesignMessage();
void ClearLastDesignMessage();

// The button a message box of this style answers with when nobody presses one.
int DefaultAnswerFor(uint32_t style);

}  // namespace svx
