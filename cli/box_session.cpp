/*
 * Opens the communication thread on a COM name or device path for the life of one svxcard command,
 * and holds the batch presenter's record and echo level for the commands. portNameFor checks the
 * port and turns it into the thread's "ComN" name, mapping a device path to port 1. BoxLink's
 * constructor builds a start block from the settings' port type and chunk size, starts the link
 * and polls up to 5000 ms for a connection. Its destructor posts "quit" to the link queue and
 * waits for the thread to end.
 */
#include "box_session.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "frame/settings.h"
#include "items.h"
#include "frm.h"
#include "link/commthread.h"
#include "link/msgqueue.h"
#include "plat/plat.h"

using namespace svx::link;
using namespace svx::frame;

namespace svxcard {

namespace {

// Used both for the connection poll and for the destructor's wait for the thread to end.
constexpr uint32_t kOpenWaitMs = 5000;
constexpr int kPathPort = 1;

// The port as the communication thread names it: "COMn", or a device path mapped to port 1.
bool portNameFor(const std::string& port, std::string* name) {
  if (!isPortName(port)) return false;
  // "COM3" becomes "Com3". "/dev/ttyUSB0" is mapped to port 1 and becomes "Com1".
  if (port.find('/') != std::string::npos) {
    linkMapPort(kPathPort, port.c_str());
    *name = "Com" + std::to_string(kPathPort);
  } else {
    *name = "Com" + port.substr(3);
  }
  return true;
}

}  // namespace

bool isPortName(const std::string& port) {
  if (port.find('/') != std::string::npos) return true;
  // Any text with a '/' passes. Otherwise exactly four characters: "com" in any case, then 1–9, so
  // "COM10" fails.
  return port.size() == 4 && strncasecmp(port.c_str(), "com", 3) == 0 && port[3] >= '1' && port[3] <= '9';
}

BoxLink::BoxLink(const std::string& port) {
  std::string name;
  if (!portNameFor(port, &name)) {
    std::fprintf(stderr, "svxcard: bad port '%s' (COM1..COM9 or a device path)\n", port.c_str());
    return;
  }
  const std::string type = SettingsGet("PortType", "RS232", kPortTypeLength);
  // The same chunk rule as the application's settings: a "BufferSize" key, else by port type.
  const uint32_t chunk = uint32_t(SettingsBufferSize(type));
  uint8_t block[kStartBlockSize];
  linkMakeStartBlock(block, 0, name.c_str(), type.c_str(), chunk);
  if (linkStart(block) == 1)
    for (uint32_t waited = 0; waited < kOpenWaitMs && !open; waited += 10) {
      open = CurrentLinkStatus().connected;
      if (!open && linkWaitEnded(0) >= 0) break;
      if (!open) plat::sleepMs(10);
    }
  if (!open) std::fprintf(stderr, "svxcard: cannot open port %s\n", port.c_str());
}

BoxLink::~BoxLink() {
  // The length 5 covers "quit" and its NUL.
  msgPost(items::kLinkQueue, nullptr, "quit", 5);
  linkWaitEnded(kOpenWaitMs);
}

std::string batchRecord() {
  const uint32_t n = frmBatchRecord(nullptr, 0);
  std::string s(n, '\0');
  frmBatchRecord(s.data(), n);
  s.resize(std::strlen(s.c_str()));
  return s;
}

namespace {
// 1 shows message boxes only; 2, set by --verbose, echoes the whole record.
int32_t g_echo = 1;
}  // namespace

int32_t batchEcho() { return g_echo; }
void setVerbose(bool verbose) { g_echo = verbose ? 2 : 1; }

}  // namespace svxcard
