/*
 * ShowDesignMessage stores each message in a per-thread record and returns the installed handler's
 * answer for it. The handler pointer is shared by all threads; the default one prints to stderr
 * and answers with the style's default button.
 */
#include "design/design_messages.h"

#include <cstdio>

namespace svx {
namespace {

int defaultHandler(const DesignMessage& msg) {
  std::fprintf(stderr, "message %d", msg.number);
  for (const std::string& a : msg.args) std::fprintf(stderr, " [%s]", a.c_str());
  std::fprintf(stderr, "\n");
  return DefaultAnswerFor(msg.style);
}

DesignMessageHandler handler = defaultHandler;
thread_local DesignMessage lastMessage;

}  // namespace

int DefaultAnswerFor(uint32_t style) {
  // Bits 0x300 pick the default button and the low four bits the buttons, so 0x104 (Yes/No, second
  // default) answers kAnswerNo.
  const bool second = (style & 0x300) == kMbDefButton2;
  switch (style & 0xF) {
    case kMbOkCancel: return second ? kAnswerCancel : kAnswerOk;
    case 3: return second ? kAnswerNo : kAnswerYes;  // Yes/No/Cancel
    case kMbYesNo: return second ? kAnswerNo : kAnswerYes;
    default: return kAnswerOk;
  }
}

DesignMessageHandler SetDesignMessageHandler(DesignMessageHandler fn) {
  DesignMessageHandler old = handler;
  handler = fn ? fn : defaultHandler;
  return old;
}

int ShowDesignMessage(uint32_t owner, int number, uint32_t style, std::vector<std::string> args) {
  lastMessage.owner = owner;
  lastMessage.number = number;
  lastMessage.style = style;
  lastMessage.args = std::move(args);
  // The handler gets the thread's record itself, so LastDesignMessage already shows this message
  // while the handler runs.
  return handler(lastMessage);
}

const DesignMessage& LastDesignMessage() { return lastMessage; }
void ClearLastDesignMessage() { lastMessage = DesignMessage{}; }

}  // namespace svx
