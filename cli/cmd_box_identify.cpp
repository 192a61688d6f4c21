// svxcard box identify|version|cmd: the box procedures of the application, run through their
// dialogs with the batch presenter.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "box_procedures.h"
#include "box_session.h"
#include "commands.h"
#include "frame/settings.h"
#include "frm.h"
#include "link/commthread.h"
#include "link/identify.h"
#include "link/msgqueue.h"
#include "plat/plat.h"
#include "items.h"

using namespace svx::link;
using namespace svx::frame;

namespace svxcard {

namespace {

// Resource number of the text loaded by frmLoadString in runBoxIdentify; that text is matched
// against _Status in the dialog script and printed when the card is reported missing.
constexpr uint32_t kTextNotPresent = 145;
// The only dialog result runBoxIdentify counts as success; any other result, including -1 from
// runDialog, leads to exit kExitFailed.
constexpr int32_t kCardFound = 1031;

// Items of an identification in the order they are printed; numbers print as numbers.
struct Printed {
  // Item name looked up in the data collection; it also becomes the printed label and the JSON
  // key.
  const char* tag;
  // True reads the item with quibGetNumeric and prints it unquoted in JSON; false reads it as text
  // and quotes it.
  bool number;
};
constexpr Printed kIdentifyItems[] = {
    {"ModuleVersion", false}, {"Revision", false}, {"Serial", true},     {"16bit", true},    {items::kCardDetect, false},
    {items::kCardType, false},      {items::kType, false},     {"CardID", true},     {"Sector0", false}, {"bb", true},
    {items::kProject, false},       {"Version", false},  {"Date", false},      {"CopyRight", false}, {items::kRewritable, true},
};

// Returns -1 without opening the dialog when the batch presenter refuses the script. The record is
// cleared first so that batchRecord, read afterwards in sendThroughProcedure, holds only the lines
// of this dialog.
int32_t runDialog(const char* path, const std::string& script, HQUIB temp, HQUIB data) {
  if (!frmUseBatchPresenter(script.c_str(), batchEcho())) return -1;
  frmBatchClearRecord();
  int32_t result = frmDoDialog(0, path, temp, data);
  return result;
}

std::string escaped(const std::string& s, bool json) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (json && (c == '"' || c == '\\')) out += std::string("\\") + char(c);
    else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else out += char(c);
  }
  return out;
}

// Items the dialog did not set (quibGetType false) are skipped, so the output holds only what the
// box reported. With a Serial of 1234, JSON gets "Serial": 1234, and text mode gets the line
// Serial: 1234.
void printItems(HQUIB data, bool json) {
  bool first = true;
  if (json) std::printf("{");
  for (const Printed& p : kIdentifyItems) {
    if (!quibGetType(data, p.tag)) continue;
    std::string value = p.number ? std::to_string(quibGetNumeric(data, p.tag)) : quib::ItemText(data, p.tag);
    if (json)
      std::printf(p.number ? "%s\"%s\": %s" : "%s\"%s\": \"%s\"", first ? "" : ", ", p.tag, escaped(value, true).c_str());
    else std::printf("%s: %s\n", p.tag, escaped(value, false).c_str());
    // Set after the first printed item so each later JSON pair is preceded by a comma and space.
    first = false;
  }
  if (json) std::printf("}\n");
}

int usage(const char* what) {
  std::fprintf(stderr, "usage: svxcard box %s\n", what);
  return kExitUsage;
}

}  // namespace

// Every argument must be --port with a value or --json; anything else, or a missing port, prints
// the usage and returns kExitUsage.
int runBoxIdentify(int argc, char** argv) {
  std::string port;
  bool json = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) port = argv[++i];
    else if (std::strcmp(argv[i], "--json") == 0) json = true;
    else return usage("identify --port PORT [--json]");
  }
  if (port.empty()) return usage("identify --port PORT [--json]");
  BoxLink link(port);
  if (!link.open) return kExitFailed;
  quib::Collection data{quibOpen("svxcard:identify")};
  char notPresent[256] = "";
  frmLoadString(kTextNotPresent, notPresent, sizeof notPresent);
  // The dialog ends by itself with a card; without one it stays open with the status.
  std::string script = "[SvxRes|CheckCard]\npress CardInfo\npause 300\nwait \"isempty(_Status) || _Status == '" +
                       std::string(notPresent) + "'\" 120000\nend 2\n";
  // The identified items are printed even when the card is not found, so a partial identification
  // still reaches stdout.
  int32_t result = runDialog("SvxRes|CheckCard", script, 0, data.h);
  printItems(data.h, json);
  if (result == kCardFound) return kExitOk;
  // A CardDetect item means the box answered but reported no card, so the loaded text is shown;
  // otherwise identification failed outright.
  if (quibGetType(data.h, items::kCardDetect)) std::fprintf(stderr, "svxcard: %s\n", notPresent);
  else std::fprintf(stderr, "svxcard: the card could not be identified\n");
  return kExitFailed;
}

int runBoxVersion(int argc, char** argv) {
  // Exactly two arguments are accepted: --port followed by its value.
  if (argc != 2 || std::strcmp(argv[0], "--port") != 0) return usage("version --port PORT");
  BoxLink link(argv[1]);
  if (!link.open) return kExitFailed;
  quib::Collection data{quibOpen("svxcard:version")};
  // The dialog result is ignored; success is judged only by whether ModuleVersion was filled in.
  runDialog("SvxRes|BoxVersion", "", 0, data.h);
  std::string version = quib::ItemText(data.h, "ModuleVersion");
  if (version.empty()) {
    std::fprintf(stderr, "svxcard: the box did not tell its version\n");
    return kExitFailed;
  }
  std::printf("%s\n", version.c_str());
  return kExitOk;
}

bool sendThroughProcedure(const std::string& text) {
  // The command goes in through Cmd in data, and the box's reply is read back from Response in
  // temp.
  quib::Collection data{quibOpen("svxcard:cmd")}, temp{quibOpen("svxcard:cmdtemp")};
  quibSetString(data.h, "Cmd", text.c_str());
  runDialog("SvxRes|BoxCmd", "[SvxRes|BoxCmd]\npress Send\npause 300\nwait \"isempty(_Status)\" 120000\nend 2\n", temp.h,
            data.h);
  // Any message line written by the presenter during this dialog counts as a failure.
  if (batchRecord().find("\nmessage ") != std::string::npos) {  // no answer, or "Timeout"
    std::fprintf(stderr, "svxcard: no answer to '%s'\n", text.c_str());
    return false;
  }
  // The answer as the box sent it: the echo, the text after it, the prompt.
  std::string answer = text + quib::ItemText(temp.h, "Response") + "\r\n?";
  // fwrite puts the bytes out exactly as built, and the flush makes them appear before anything
  // that follows.
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace svxcard
