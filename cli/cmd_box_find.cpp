// svxcard box find: the box finder from the command line. Without --auto it probes one port, as
// the finder's Find button does (port and type default to the settings); with --auto it tries
// every port that can be opened, as RS232 and then as USB, as the Auto button does.
#include <strings.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "box_procedures.h"
#include "commands.h"
#include "frame/settings.h"
#include "link/box_finder.h"
#include "plat/serial.h"

using namespace svx::link;
using namespace svx::frame;

namespace svxcard {

namespace {

constexpr const char* kFindUsage = "find [--port PORT] [--type RS232|USB|Converter] [--auto] [--json]";
const char* const kPortTypes[] = {"RS232", "USB", "Converter"};

int findUsage() {
  std::fprintf(stderr, "usage: svxcard box %s\n", kFindUsage);
  return kExitUsage;
}

// The type as the finder dialog offers it; empty for any other text.
std::string knownType(const std::string& type) {
  for (const char* t : kPortTypes)
    if (strcasecmp(type.c_str(), t) == 0) return t;
  return "";
}

void printResult(const ProbeResult& r, bool json) {
  if (!json) {
    std::printf("%s\n", r.text.c_str());
    return;
  }
  nlohmann::json out = {{"found", r.found()}, {"status", r.text}};
  if (r.found()) {
    out["port"] = r.port;
    out["type"] = r.portType;
    out["version"] = r.version;
  }
  std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace

int runBoxFind(int argc, char** argv) {
  std::string port, type;
  bool automatic = false, json = false;
  std::vector<std::string> others;
  if (!parseOptions("box find", argc, argv,
                    {{"--port", &port}, {"--type", &type}, {"--auto", nullptr, &automatic}, {"--json", nullptr, &json}},
                    &others) ||
      !others.empty())
    return findUsage();
  if (!type.empty() && knownType(type).empty()) {
    std::fprintf(stderr, "svxcard box find: bad port type '%s' (RS232, USB or Converter)\n", type.c_str());
    return kExitUsage;
  }
  type = knownType(type);
  ProbeResult r;
  if (automatic) {
    std::vector<std::string> ports = port.empty() ? plat::serialListPorts() : std::vector<std::string>{port};
    std::vector<std::string> types = type.empty() ? std::vector<std::string>{"RS232", "USB"} : std::vector<std::string>{type};
    // Each port's outcome as the search goes on; the result itself goes to standard output.
    r = FinderSearch(ports, types, [](const ProbeResult& each) { std::fprintf(stderr, "%s\n", each.text.c_str()); });
  } else {
    if (port.empty()) port = SettingsGet("Port", "Com1", kPortLength);
    if (type.empty()) type = knownType(SettingsGet("PortType", "", kPortTypeLength));
    r = FinderFind(port, type.empty() ? "RS232" : type);
  }
  printResult(r, json);
  return r.found() ? kExitOk : kExitFailed;
}

}  // namespace svxcard
