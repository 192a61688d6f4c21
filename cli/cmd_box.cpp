// svxcard box cmd --port PORT TEXT...: sends each text to the card box through the
// communication thread, as the dialogs do, and prints each answer as it comes.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "box_procedures.h"
#include "box_session.h"
#include "commands.h"
#include "items.h"
#include "link/commthread.h"
#include "link/msgqueue.h"

using namespace svx::link;

namespace svxcard {

namespace {

using items::kReplyQueue;
constexpr uint32_t kAnswerWaitMs = 70000;  // longer than the link's own 60 s erase wait

int boxUsage() {
  std::fprintf(stderr,
               "usage: svxcard box cmd --port PORT TEXT... | identify --port PORT [--json] | version --port PORT\n"
               "       svxcard box find [--port PORT] [--type RS232|USB|Converter] [--auto] [--json]\n");
  return kExitUsage;
}

// The link's own control words get no answer; "quit" and "exit" end the link.
enum class Control { kNone, kReopen, kEnd };
Control controlWord(const std::string& t) {
  if (strncasecmp(t.c_str(), "quit", 4) == 0 || strncasecmp(t.c_str(), "exit", 4) == 0) return Control::kEnd;
  if (strncasecmp(t.c_str(), "speed", 5) == 0) return Control::kReopen;
  if (strncasecmp(t.c_str(), "com", 3) == 0 && t.size() > 3 && std::isdigit((unsigned char)t[3])) return Control::kReopen;
  return Control::kNone;
}

// Sends one text and prints its answer; false when the box gave none.
bool sendOne(const std::string& text) {
  std::string command = text + "\r";
  if (msgPost(items::kLinkQueue, kReplyQueue, command.c_str(), uint32_t(command.size() + 1)) != 0) return false;
  if (controlWord(text) != Control::kNone) return true;
  void* block = nullptr;
  if (msgReceive(kReplyQueue, kAnswerWaitMs, 1, &block) != 0) {
    std::fprintf(stderr, "svxcard: no answer to '%s'\n", text.c_str());
    return false;
  }
  const char* answer = reinterpret_cast<const char*>(msgBlockData(block));
  uint32_t length = msgBlockLength(block);
  size_t shown = answer && length ? length - 1 : 0;
  std::fwrite(answer, 1, shown, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  bool ok = !(shown && (std::strcmp(answer, "Timeout") == 0 || std::strncmp(answer, "Error ", 6) == 0));
  msgFree(block);
  return ok;
}

}  // namespace

int runBox(int argc, char** argv) {
  if (argc >= 1 && std::strcmp(argv[0], "identify") == 0) return runBoxIdentify(argc - 1, argv + 1);
  if (argc >= 1 && std::strcmp(argv[0], "version") == 0) return runBoxVersion(argc - 1, argv + 1);
  if (argc >= 1 && std::strcmp(argv[0], "find") == 0) return runBoxFind(argc - 1, argv + 1);
  if (argc < 1 || std::strcmp(argv[0], "cmd") != 0) return boxUsage();
  std::string port;
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = argv[++i];
    else texts.push_back(argv[i]);
  }
  if (port.empty() || texts.empty()) return boxUsage();
  if (!isPortName(port)) {
    std::fprintf(stderr, "svxcard: bad port '%s' (COM1..COM9 or a device path)\n", port.c_str());
    return kExitUsage;
  }
  BoxLink link(port);
  if (!link.open) return kExitFailed;
  bool ok = true;
  for (const std::string& text : texts) {
    // Box commands go through the raw command procedure, as the box test page sends them.
    ok = (controlWord(text) == Control::kNone ? sendThroughProcedure(text) : sendOne(text)) && ok;
    if (controlWord(text) == Control::kEnd) break;
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace svxcard
