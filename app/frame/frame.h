// The application frame: command line, start-up, the main procedure and the settings
// procedures and callbacks of the main dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::frame {

constexpr size_t kMaxArguments = 25;

struct FrameArgs {
  uint32_t monitorId = 0;
  uint16_t applId = 0;
  bool debugStart = false;        // "/d"
  std::vector<std::string> args;  // the other tokens, at most 25
};

// Splits a command line at blanks, line feeds and tabs.
std::vector<std::string> SplitCommandLine(const std::string& line);
// Takes "/m:", "/a:" and "/d" out of the tokens.
FrameArgs ParseFrameArgs(const std::vector<std::string>& tokens);
// Start-up step 2 for "/d": 1 to go on (args may be replaced from the system profile), 0 when
// "/d" came with other words (the message has been shown and the process must end).
int32_t FrameDebugStart(FrameArgs* args);
// The whole life of the application: start-up, main procedure, exit. The process exit code.
int FrameRun(int argc, char** argv);
// The same frame around another program's main procedure (the box finder's).
int FrameRunWith(int argc, char** argv, FRMPROCEDURE mainProcedure, const char* title);

// Applies the command-line words of the main procedure to the application and presentation
// collections; 1 when "debug" was among them.
int32_t ApplyCommandWords(FRMWND owner, int32_t argc, char** argv, HQUIB app, HQUIB scen);

// Stops the communication thread (and drops what waits on the link queue); starts it again
// from the settings file. 1 when it started.
void LinkStop();
int32_t LinkStartFromSettings(FRMWND owner);

}  // namespace svx::frame

extern "C" {
// The monitor id and application id the frame was started with; 1.
int32_t appGethAppl(uint32_t* monitorId, uint16_t* applId);
int32_t MainProcedure(FRMWND wnd, int32_t argc, char** argv, HQUIB scen, HQUIB data);
int32_t DP_Settings(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_Color(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_DefColors(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t CB_Settings(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_SvxVersion(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_hWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_HelpContents(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_HelpOnHelp(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
}
