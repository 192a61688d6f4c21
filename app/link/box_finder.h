// The box finder: lists the serial ports and probes one port, or all of them, for the card box
// by waking it with a carriage return, waiting for its prompt and asking for its version. It
// owns a port only for one probe and never goes through the communication thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::link {

// "Port" is read with this length: long enough for a device path.
constexpr uint32_t kFinderPortLength = 256;
constexpr uint32_t kFinderPortTypeLength = 16;

// What one probe, or a search, came to: 0 and "<version> on <port>, <type>" when the box
// answered; otherwise a negative code (-1 silence, -2 no prompt after the version) or the
// system's error code, and the text that says so.
struct ProbeResult {
  int32_t code = -1;
  std::string text;
  std::string version;  // the box's version text when found
  std::string port, portType;
  bool found() const { return code == 0; }
};

// Limits of one probe. Every read ends on silence, on the deadline of the whole probe or when
// the probe has read its cap of characters, so a port that streams characters cannot hold it.
struct ProbeLimits {
  uint32_t deadlineMs = 2000;
  uint32_t characterCap = 4096;
};

// The answer to "version" as a probe collects it, one character at a time: 260 places, and when
// they are full later characters overwrite the last one; complete at the prompt "?".
struct VersionAnswer {
  char buffer[260] = {};
  size_t at = 0;  // the place of the next character, at most the last place
  bool complete = false;
  // Takes one character; true when it was the prompt.
  bool add(char c);
};

// The version text of a complete answer "version\r\n<text>\r\n?": from the tenth character to
// two before the prompt. False for an answer too short to hold a text (no box there).
bool VersionAnswerText(const VersionAnswer& answer, std::string* text);

// The line rate of a probe: "USB" (any case) 460800, or 921600 at high speed; any other type
// 57600, or 115200 at high speed.
uint32_t FinderBaud(const std::string& portType, bool highSpeed);

// One probe at one speed.
ProbeResult FinderProbe(const std::string& port, const std::string& portType, bool highSpeed,
                        const ProbeLimits& limits = {});

// The port at normal speed and, when that fails, at high speed.
ProbeResult FinderFind(const std::string& port, const std::string& portType, const ProbeLimits& limits = {});

// Every port of the list with each type in turn (the first loop over the ports with the first
// type, ...), each at both speeds; the first success ends it. shown gets each port's result
// before the search moves on. Nothing found: code -1 and "No Stevanox(3) found!".
ProbeResult FinderSearch(const std::vector<std::string>& ports, const std::vector<std::string>& types,
                         const std::function<void(const ProbeResult&)>& shown = {},
                         const ProbeLimits& limits = {});

// The name to give the communication thread for a "Port" setting: a COM name as it is; a
// device path becomes port 0, mapped to that path for this process.
std::string LinkPortName(const std::string& port);

// The program svxfind writes its texts without the error code; the application with it.
void FinderUseToolTexts(bool tool);

// True when any probe of this process found the box (svxfind's exit status).
bool FinderFoundAny();

// Stores a one-column table with the given column name and rows as item tag.
void StoreColumnTable(HQUIB data, const char* tag, const char* column, const std::vector<std::string>& rows);
// Stores the one-column table "Ports" (column "Port") with the ports that can be opened.
void FinderStorePorts(HQUIB data, const std::vector<std::string>& ports);

}  // namespace svx::link

extern "C" {
int32_t FindCardModule(FRMWND owner, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t CB_Find(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Auto(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
}
