// The box finder: one probe owns the port from open to close, reads single characters with
// time limits, and never lets a silent, chattering or failing port hold the caller.
#include "link/box_finder.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>

#include "link/commthread.h"
#include "link/identify.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "plat/serial.h"
#include "quib_cpp.h"

namespace svx::link {

namespace {

constexpr uint32_t kRs232Baud = 57600, kRs232HighBaud = 115200;
constexpr uint32_t kUsbBaud = 460800, kUsbHighBaud = 921600;
constexpr uint32_t kSettleMs = 50;          // pause after each command; silence that ends the discard
constexpr uint32_t kCharacterWaitMs = 200;  // silence that ends an answer
constexpr int kWriteWaitMs = 200;
constexpr size_t kVersionTextStart = 9;     // after the echo "version" and its line end
constexpr size_t kLineEnd = 2;              // "\r\n" before the prompt
constexpr const char* kStatusTag = "_Status";
constexpr const char* kNothingFound = "No Stevanox(3) found!";
// The two rounds of the automatic search.
const std::vector<std::string> kAutoTypes = {"RS232", "USB"};

std::atomic<bool> g_toolTexts{false};
std::atomic<bool> g_foundAny{false};

enum : int { kSilence = -1, kExhausted = -2 };

// Single characters within the probe's deadline and character cap.
struct ProbeReader {
  plat::SerialPort* port;
  ProbeLimits limits;
  uint32_t start = plat::tickCount();
  uint32_t count = 0;

  // The next character; kSilence when none came within waitMs, kExhausted when the probe's
  // deadline or cap is reached.
  int next(uint32_t waitMs) {
    uint32_t spent = plat::tickCount() - start;
    if (count >= limits.characterCap || spent >= limits.deadlineMs) return kExhausted;
    uint32_t wait = std::min(waitMs, limits.deadlineMs - spent);
    if (plat::serialQueued(port) <= 0) {
      int arrived = plat::serialWait(port, int(wait));
      if (arrived == 0) return wait < waitMs ? kExhausted : kSilence;
      if (arrived < 0) return kSilence;  // hung up: nothing more will come
    }
    unsigned char c = 0;
    if (plat::serialRead(port, &c, 1) != 1) return kSilence;
    ++count;
    return c;
  }
};

std::string withCode(std::string text, int32_t code) {
  if (!g_toolTexts) text += " (" + std::to_string(code) + ")";
  return text;
}

ProbeResult failed(ProbeResult r, const char* what, int32_t code) {
  r.code = code;
  r.text = withCode(std::string(what) + " on " + r.port + ", " + r.portType, code);
  return r;
}

ProbeResult noDevice(ProbeResult r, int32_t code) { return failed(std::move(r), "No Stevanox(3) device", code); }

// A failed write is a failed probe, reported with the system's error.
bool send(plat::SerialPort* port, std::string_view bytes, int32_t* error) {
  errno = 0;
  if (plat::serialWrite(port, bytes.data(), bytes.size(), kWriteWaitMs) == bytes.size()) return true;
  *error = errno ? errno : ETIMEDOUT;
  return false;
}

// The rows of a one-column table item.
std::vector<std::string> columnRows(HQUIB data, const char* tag) {
  std::vector<std::string> rows;
  int32_t n = quibTableRowCount(data, tag);
  char buffer[kFinderPortLength];
  for (int32_t row = 0; row < n; ++row) {
    buffer[0] = 0;
    quibTableGetField(data, tag, row, 0, buffer, sizeof buffer);
    if (buffer[0]) rows.push_back(buffer);
  }
  return rows;
}

// An item read with at most size - 1 characters.
std::string itemCut(HQUIB h, const char* tag, uint32_t size) {
  std::string text = quib::ItemText(h, tag);
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

// The result text goes to "_Status" of the input collection and shows at once in the dialog.
void showStatus(FRMDLG dlg, const std::string& text) {
  quibSetString(DialogTemp(dlg), kStatusTag, text.c_str());
  int32_t index = frmGetIndexFromTag(dlg, kStatusTag);
  if (index < 0) return;
  frmSetItem(dlg, index, text.c_str(), int32_t(text.size()));
  frmTellItem(dlg, index);
}

struct Collection {
  HQUIB h;
  ~Collection() {
    if (h) quibClose(h);
  }
};

void copyItem(HQUIB to, HQUIB from, const char* tag, uint32_t size) {
  quibSetString(to, tag, itemCut(from, tag, size).c_str());
}

}  // namespace

bool VersionAnswer::add(char c) {
  buffer[at] = c;
  complete = c == '?';
  if (!complete && at + 1 < sizeof buffer) ++at;
  return complete;
}

bool VersionAnswerText(const VersionAnswer& answer, std::string* text) {
  // The prompt must lie past the echo, its line end, one character and the closing line end.
  size_t prompt = answer.at;
  if (!answer.complete || prompt < kVersionTextStart + 1 + kLineEnd) return false;
  text->assign(answer.buffer + kVersionTextStart, prompt - kLineEnd - kVersionTextStart);
  return true;
}

uint32_t FinderBaud(const std::string& portType, bool highSpeed) {
  if (strcasecmp(portType.c_str(), "USB") == 0) return highSpeed ? kUsbHighBaud : kUsbBaud;
  return highSpeed ? kRs232HighBaud : kRs232Baud;
}

ProbeResult FinderProbe(const std::string& port, const std::string& portType, bool highSpeed,
                        const ProbeLimits& limits) {
  ProbeResult r;
  r.port = port;
  r.portType = portType;
  plat::SerialPort line;
  std::string why;
  if (!plat::serialOpen(&line, port, FinderBaud(portType, highSpeed), &why)) return noDevice(r, errno ? errno : -1);
  plat::serialSetDtr(&line, false);
  plat::serialSetRts(&line, false);
  ProbeReader in{&line, limits};
  // What the port held before the probe: a port that never goes quiet has no box.
  for (int c; (c = in.next(kSettleMs)) != kSilence;)
    if (c == kExhausted) return noDevice(r, -1);
  int32_t error = 0;
  if (!send(&line, "\r", &error)) return noDevice(r, error);
  plat::sleepMs(kSettleMs);
  for (int c; (c = in.next(kCharacterWaitMs)) != '?';)
    if (c < 0) return noDevice(r, -1);
  if (!send(&line, "version\r", &error)) return noDevice(r, error);
  plat::sleepMs(kSettleMs);
  VersionAnswer answer;
  for (int c; !answer.complete;) {
    if ((c = in.next(kCharacterWaitMs)) < 0) return failed(r, "Not recognised response", -2);
    answer.add(char(c));
  }
  if (!VersionAnswerText(answer, &r.version)) return noDevice(r, -1);
  r.code = 0;
  r.text = r.version + " on " + port + ", " + portType;
  g_foundAny = true;
  return r;
}

ProbeResult FinderFind(const std::string& port, const std::string& portType, const ProbeLimits& limits) {
  ProbeResult r = FinderProbe(port, portType, false, limits);
  return r.found() ? r : FinderProbe(port, portType, true, limits);
}

ProbeResult FinderSearch(const std::vector<std::string>& ports, const std::vector<std::string>& types,
                         const std::function<void(const ProbeResult&)>& shown, const ProbeLimits& limits) {
  for (const std::string& type : types)
    for (const std::string& port : ports) {
      ProbeResult r = FinderFind(port, type, limits);
      if (shown) shown(r);
      if (r.found()) return r;
    }
  ProbeResult none;
  none.text = kNothingFound;
  return none;
}

std::string LinkPortName(const std::string& port) {
  // The start block keeps 8 bytes of the name and the thread takes the port number from its
  // fourth character, so a path travels as a number of its own.
  if (port.find('/') == std::string::npos) return port;
  linkMapPort(0, port.c_str());
  return "Com0";
}

void FinderUseToolTexts(bool tool) { g_toolTexts = tool; }

bool FinderFoundAny() { return g_foundAny; }

void StoreColumnTable(HQUIB data, const char* tag, const char* column, const std::vector<std::string>& rows) {
  quib::Table t{tableCreate(1, 0)};
  if (!t) return;
  std::string name = std::string(column) + '\0';
  tableSetRow(t, -5, name.data(), uint32_t(name.size()));
  for (const std::string& r : rows) {
    std::string row = r + '\0';
    tableSetRow(t, -4, row.data(), uint32_t(row.size()));
  }
  quibSetTable(data, tag, t);
}

void FinderStorePorts(HQUIB data, const std::vector<std::string>& ports) {
  StoreColumnTable(data, "Ports", "Port", ports);
}

}  // namespace svx::link

using namespace svx::link;

extern "C" {

int32_t FindCardModule(FRMWND owner, int32_t, char**, HQUIB temp, HQUIB data) {
  Collection finder{quibOpen("FindCardModule")};
  if (!finder.h) return -1;
  std::vector<std::string> ports = plat::serialListPorts();
  FinderStorePorts(finder.h, ports);
  if (quibGetType(data, "Port")) copyItem(finder.h, data, "Port", kFinderPortLength);
  else quibSetString(finder.h, "Port", ports.empty() ? "" : ports.front().c_str());
  if (quibGetType(data, "PortType")) copyItem(finder.h, data, "PortType", kFinderPortTypeLength);
  else quibSetString(finder.h, "PortType", "RS232");
  int32_t result = frmDoDialog(owner, "SVXRES|SvxFind /FAuto", temp, finder.h);
  if (result == 1) {
    copyItem(data, finder.h, "Port", kFinderPortLength);
    copyItem(data, finder.h, "PortType", kFinderPortTypeLength);
  }
  return result;
}

int32_t CB_Find(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  int32_t result = frmCtlDefProc(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return result;
  HQUIB data = DialogData(dlg);
  ProbeResult r = FinderFind(itemCut(data, "Port", kFinderPortLength), itemCut(data, "PortType", kFinderPortTypeLength));
  showStatus(dlg, r.text);
  return -2;
}

int32_t CB_Auto(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  int32_t result = frmCtlDefProc(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return result;
  HQUIB data = DialogData(dlg);
  ProbeResult r = FinderSearch(columnRows(data, "Ports"), kAutoTypes, [dlg](const ProbeResult& each) {
    showStatus(dlg, each.text);
  });
  if (r.found()) {
    quibSetString(data, "Port", r.port.c_str());
    quibSetString(data, "PortType", r.portType.c_str());
  } else {
    showStatus(dlg, r.text);
  }
  return -2;
}

}  // extern "C"
