// Small pieces that the callbacks of the lists, properties, catalogue and media copy share:
// the busy state of their buttons, resource texts, the browser, files written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::frame {

constexpr uint32_t kMbOk = 0, kMbOkCancel = 1, kMbYesNo = 4;
constexpr uint32_t kMbStop = 16, kMbQuestion = 32, kMbExclamation = 48, kMbInformation = 64;

// A button's state while a box command runs ("CmdTable" present): greyed; else the default.
int32_t BusyAwareState(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);

// String n of the resource module, or fallback when it has none.
std::string ResourceText(uint32_t n, const char* fallback = "");

// Shows a message titled with string titleNo: the text, then the lines (at most a screenful).
void ShowLines(FRMWND owner, uint32_t style, uint32_t titleNo, const std::string& text,
               const std::vector<std::string>& lines);

// Opens a page in the person's browser: the program of "STEVANOX_BROWSER", else xdg-open, given
// the path as one argument (no shell). False when it cannot be started.
bool OpenInBrowser(const std::string& path);

// Writes bytes to path through a temporary beside it renamed into place, so that a failed write
// leaves no half file. False (with errno's text in why) when it cannot.
bool WriteFileWhole(const std::string& path, const void* data, size_t size, std::string* why);
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, size_t limit);

// A name of this process alone for a picture of the run's work folder ("<stem>-<n>.<ext>"),
// so that no view shows a picture another view or process drew. Empty without a work folder.
std::string PrivatePicturePath(const char* stem, const char* ext);

}  // namespace svx::frame
