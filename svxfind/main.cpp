// svxfind: finds the card box on a serial port. The application frame runs the finder dialog;
// on a terminal a person presses Find or Auto, otherwise the dialog searches every port at once
// and closes. Exit status: 0 when a box answered, 3 when none did, 1 when the frame failed.
#include <unistd.h>

#include <cstdio>

#include "frame/frame.h"
#include "frm.h"
#include "link/box_finder.h"
#include "link/identify.h"
#include "plat/serial.h"
#include "quib_cpp.h"

using namespace svx::link;
using namespace svx::frame;

namespace {

constexpr int kExitNothingFound = 3;

// Without a person the dialog searches by itself.
constexpr const char* kAutoScript = "[SvxFind]\npress Auto\n";

}  // namespace

extern "C" int32_t FinderMainProcedure(FRMWND wnd, int32_t, char**, HQUIB scen, HQUIB data) {
  std::vector<std::string> ports = plat::serialListPorts();
  FinderStorePorts(data, ports);
  quibSetString(data, "Port", ports.empty() ? "" : ports.front().c_str());
  quibSetString(data, "PortType", "RS232");
  frmDoDialog(wnd, "SvxFind", scen, data);
  // The last result stays readable after the dialog has gone (and in scripts).
  std::string status = quib::ItemText(scen, "_Status");
  if (!status.empty()) std::printf("%s\n", status.c_str());
  return 1;
}

int main(int argc, char** argv) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) frmUseTerminalPresenter();
  else frmUseBatchPresenter(kAutoScript, 1);
  FinderUseToolTexts(true);
  int status = FrameRunWith(argc, argv, FinderMainProcedure, "SvxFind");
  if (status != 0) return status;
  return FinderFoundAny() ? 0 : kExitNothingFound;
}
