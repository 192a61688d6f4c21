// The media copy from the main dialog: the choice of medium and folder, and the copy dialog.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "frame/design_lists.h"
#include "frame/dialog_glue.h"
#include "frame/media_copy.h"
#include "frame/settings.h"
#include "items.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "quib_cpp.h"

using namespace svx;
using namespace svx::frame;

namespace {

// The media dialog ends with 1001 plus the medium's number for 1001 to 1011, or with 1012 for the
// backup. Both 1001 and 1012 are stored as medium 0, and any other result is taken as a cancel.
constexpr int32_t kFirstMediumResult = 1001;  // the media dialog ends with 1001 + the medium
constexpr int32_t kBackupResult = 1012;
constexpr uint32_t kTitleMedia = 1;
constexpr uint32_t kInsertMedium = 146;
constexpr uint32_t kCopyFailed = 158;

// A path that cannot be stat'ed at all counts as no folder, the same as a plain file would.
bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A tag the dialog does not have gives a negative index and is skipped, so rows can be shown in
// dialogs lacking some of the items.
void tell(FRMDLG dlg, const char* tag) {
  const int32_t i = frmGetIndexFromTag(dlg, tag);
  if (i >= 0) frmTellItem(dlg, i);
}

// The medium's folder is there, or the person is asked to make it so; false on cancel.
bool mediumPresent(FRMDLG dlg, const std::string& folder) {
  // Asks again each time the person presses OK (result 1), until the folder appears. Any other
  // answer gives up.
  while (!isFolder(folder)) {
    plat::beep();
    if (frmDoMessageFmtEx(svx::link::DialogWindow(dlg), kMbOkCancel | kMbExclamation, kTitleMedia, kInsertMedium, folder.c_str()) != 1)
      return false;
  }
  return true;
}

// For row 2 of 5 this shows "2 files remaining" and a progress of (2 + 1) * 100 / 5 = 60. With no
// rows, the divisor is taken as 1 so the division cannot fault.
void showRow(FRMDLG dlg, HQUIB h, size_t row, size_t rows, const MediaRow& r) {
  quibSetString(h, "Filename", r.design.c_str());
  const std::string fromTo = "From '" + r.from + "' to '" + plat::joinPath(r.toFolder, r.toName) + "'";
  quibSetString(h, "FromTo", fromTo.c_str());
  quibSetString(h, items::kStatus, (std::to_string(rows - row - 1) + " files remaining").c_str());
  quibSetNumeric(h, "Progress", int32_t((row + 1) * 100 / (rows ? rows : 1)));
  for (const char* tag : {"Filename", "FromTo", "Bar"}) tell(dlg, tag);
}

}  // namespace

extern "C" {

// Works on a merged copy of the main dialog's data. Only the chosen medium and folder are written
// back to that data and to the settings file. Presses go through three dialogs in turn (medium,
// folder, copy), and every path returns -2.
int32_t CB_CopyA(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  HQUIB data = svx::link::DialogData(dlg);
  const FRMWND wnd = svx::link::DialogWindow(dlg);
  auto copy = quib::Open("CopyQuib");
  if (!copy) return -2;
  quibMerge(copy, data);
  // A collection without a "Media" item opens the dialog of medium 9, the same default as
  // MediaCopyOptions.
  const int media = quibGetType(data, "Media") ? quibGetNumeric(data, "Media") : 9;
  const std::string path = std::string("SvxRes|Disks ") + MediumFor(media).selector;
  const int32_t chosen = frmDoDialog(wnd, path.c_str(), 0, copy);
  if (chosen < kFirstMediumResult || chosen > kBackupResult) return -2;
  // For example, result 1004 gives medium 3, and 1012 gives 0.
  const int medium = chosen == kBackupResult ? 0 : chosen - kFirstMediumResult;
  quibSetNumeric(data, "Media", medium);
  quibSetNumeric(copy, "Media", medium);
  plat::profileWriteString(kOptions, "Media", std::to_string(medium).c_str(), kSettingsFile);
  // The choice is kept even when this build cannot make the medium, so the dialog opens on it next
  // time. The copy itself stops after the message.
  if (const char* why = MediumFor(medium).unsupported) {
    frmDoMessage(wnd, kMbExclamation, ResourceText(kTitleMedia).c_str(), why);
    return -2;
  }
  // The folder dialog must end with 1, or nothing is copied and the folder choice is not saved.
  if (frmDoDialog(wnd, "SvxRes|SelectMedia", 0, copy) != 1) return -2;
  quibCopyItem(data, copy, "Floppy");
  plat::profileWriteString(kOptions, "Floppy", quib::ItemText(copy, "Floppy").c_str(), kSettingsFile);
  quibSetString(copy, "Filename", "");
  // The progress range starts as the number of rows in the design table of the copied data.
  quibSetNumeric(copy, "ProgressRange", quibTableRowCount(copy, items::kDesignTable));
  frmDoDialog(wnd, "SvxRes|CopyA", 0, copy);
  return -2;
}

// Builds the options from the copy dialog's items and runs the whole copy with a progress
// callback. It gathers the errors of the copy, of each row and of leftover temporaries into one
// message, and ends the dialog with 1 only when that message would be empty. The rotate option
// stays at -1.
int32_t CB_CopyFiles(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB h = svx::link::DialogData(dlg);
  MediaCopyOptions o;
  o.media = quibGetNumeric(h, "Media");
  o.target = quib::ItemText(h, "Floppy");
  o.hoop = quib::ItemText(h, "Size");
  // An empty "Size" item falls back to the default hoop of MediaCopyOptions.
  if (o.hoop.empty()) o.hoop = "100*100";
  if (!mediumPresent(dlg, o.target)) return -2;
  // "Animate" is set only for the time of the copy and is cleared again before any message, and
  // the status line is emptied.
  quibSetNumeric(h, "Animate", 1);
  const MediaCopyResult r = CopyToMedium(o, TableRows(h, items::kDesignTable),
                                         [&](size_t row, size_t rows, const MediaRow& m) { showRow(dlg, h, row, rows, m); });
  quibSetNumeric(h, "Animate", 0);
  quibSetItem(h, items::kStatus, nullptr, 0);
  std::vector<std::string> failed;
  if (!r.error.empty()) failed.push_back(r.error);
  for (const MediaRow& m : r.rows)
    if (!m.error.empty()) failed.push_back(m.design + ": " + m.error);
  if (r.leftBehind) failed.push_back(std::to_string(r.leftBehind) + " temporary files could not be removed");
  if (!failed.empty()) ShowLines(svx::link::DialogWindow(dlg), kMbExclamation, kTitleMedia, ResourceText(kCopyFailed), failed);
  else if (const char* note = MediumFor(o.media).note) frmDoMessage(svx::link::DialogWindow(dlg), kMbInformation, ResourceText(kTitleMedia).c_str(), note);
  frmEndDialog(dlg, failed.empty() ? 1 : -1, nullptr);
  return -2;
}

}  // extern "C"
