// The file list and the write list of the main dialog.
#include "frame/design_lists.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "design/conversion.h"
#include "design/design_errors.h"
#include "design/design_types.h"
#include "frame/dialog_glue.h"
#include "frame/settings.h"
#include "items.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "quib_cpp.h"

namespace svx::frame {

namespace {

constexpr const char* kCatalogFolder = "Catalog";
// Each row read back from a table is copied through a buffer of this many bytes.
constexpr size_t kMaxRow = 4096;

// Splits on ';' and drops empty pieces, so "*.pes;;*.pec;" gives two patterns and "" gives none;
// the loop ends once start passes the end by one.
std::vector<std::string> splitPatterns(const std::string& patterns) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    if (end > start) out.push_back(patterns.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names of a folder, sorted; dot files left out.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  // An empty folder means the current one; a folder that cannot be opened yields no names at all.
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  // By name as a person reads it: case aside first, then byte order so the order is total.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

// Each key goes to the Options section of the settings file, so the choice is kept for the next
// run.
void writeKey(const char* key, const std::string& value) {
  plat::profileWriteString(kOptions, key, value.c_str(), kSettingsFile);
}

}  // namespace

// The outer loop runs over patterns, so every match of the first pattern comes before any of the
// second; taken keeps a name matched by two patterns in the place its first pattern gave it.
std::vector<std::string> ListDesignFiles(const std::string& folder, const std::string& patterns) {
  const std::vector<std::string> names = folderNames(folder);
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const std::string& pattern : splitPatterns(patterns))
    for (const std::string& name : names) {
      if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0 || taken.count(name)) continue;
      const std::string path = plat::joinPath(folder, name);
      // The name matched, but folders and other non-regular entries are skipped without being
      // marked taken.
      if (!isRegularFile(path)) continue;
      taken.insert(name);
      out.push_back(path);
    }
  return out;
}

// list holds NUL-terminated strings in pairs, description then pattern, ended by an empty string:
// "PES\0*.pes\0All\0*.*\0\0" gives {"*.pes", "*.*"}, and n = 1 picks "*.*" while n = 7 falls back
// to "*.pes".
std::string FilterPatterns(const std::vector<char>& list, int32_t n) {
  std::vector<std::string> patterns;
  for (size_t pos = 0; pos < list.size() && list[pos];) {
    pos += std::strlen(list.data() + pos) + 1;  // the description
    // A description with no pattern after it ends the list, so a half pair is never read.
    if (pos >= list.size()) break;
    patterns.push_back(list.data() + pos);
    pos += patterns.back().size() + 1;
  }
  if (patterns.empty()) return "";
  return n >= 0 && size_t(n) < patterns.size() ? patterns[size_t(n)] : patterns[0];
}

// Exactly three characters before the dot are the extension, and at least one character must
// precede the underscore: "/d/Catalog/rose_pes.bmp" has its dot at 8 and '_' at 4, giving "/d/"
// plus "rose.pes".
std::string CatalogueDesignOf(const std::string& path) {
  const std::string name = plat::fileName(path);
  const size_t dot = plat::extensionDot(name);
  if (!plat::extensionIs(name, "bmp") || dot == std::string::npos || dot < 5 || name[dot - 4] != '_') return "";
  const std::string folder = path.size() > name.size() ? path.substr(0, path.size() - name.size() - 1) : "";
  if (!plat::equalsNoCase(plat::fileName(folder), kCatalogFolder)) return "";
  // Only the folder's last part is cut off, so above keeps its trailing separator, or is empty
  // when the picture's folder was just "Catalog".
  const std::string above = folder.substr(0, folder.size() - std::strlen(kCatalogFolder));
  const std::string design = name.substr(0, dot - 4) + "." + name.substr(dot - 3, 3);
  return (above.empty() ? std::string() : above) + design;
}

bool DesignForWriteList(const std::string& path, std::string* design, std::string* why) {
  std::string file = CatalogueDesignOf(path);
  if (file.empty()) file = path;
  const DesignTypeInfo* t = DesignTypeForPath(file);
  if (!t) {
    *why = file + ": not a design file of a known kind";
    return false;
  }
  if (!isRegularFile(file)) {
    *why = file + ": cannot be opened";
    return false;
  }
  uint8_t* data = nullptr;
  uint32_t size = 0, detected = 0;
  // The design is loaded whole only to prove that it parses as its type; the bytes are freed
  // straight away and only a negative result refuses the file.
  const int checked = LoadDesignFile(file.c_str(), &data, &size, t->code, &detected);
  std::free(data);
  if (checked < 0) {
    *why = file + ": " + DesignErrorText(DesignGetLastError(), file);
    return false;
  }
  *design = file;
  return true;
}

// Only field 0 of each row is read, so any other columns are ignored.
std::vector<std::string> TableRows(HQUIB h, const char* tag) {
  std::vector<std::string> rows;
  const int32_t n = quibTableRowCount(h, tag);
  for (int32_t r = 0; r < n; ++r) {
    char buffer[kMaxRow] = "";
    quibTableGetField(h, tag, r, 0, buffer, sizeof buffer);
    rows.push_back(buffer);
  }
  return rows;
}

bool StoreListTable(HQUIB h, const char* tag, const std::vector<std::string>& rows) {
  quib::Table t{tableCreate(1, 0)};
  if (!t) return false;
  // The names row is a NUL-terminated list, so the single column name is stored with its
  // terminator counted in the size, as each data row below is.
  std::string name = std::string(kListColumn) + '\0';
  bool ok = tableSetRow(t, TABLE_ROW_NAMES, name.data(), uint32_t(name.size())) >= 0;
  for (size_t i = 0; ok && i < rows.size(); ++i)
    ok = tableSetRow(t, TABLE_ROW_APPEND, rows[i].c_str(), uint32_t(rows[i].size() + 1)) >= 0;
  return ok && quibSetTable(h, tag, t);
}

bool RebuildFileTable(HQUIB data) {
  int32_t index = quibGetNumeric(data, "FilterIndex");
  // A ReadIndex left by another part of the dialog wins over FilterIndex for this rebuild only: it
  // sets the type description and is then deleted.
  if (quibGetType(data, "ReadIndex")) {
    index = quibGetNumeric(data, "ReadIndex");
    quibSetString(data, "ReadFileType", FilterDescription(ReadFilterList(), index).c_str());
    quibSetItem(data, "ReadIndex", nullptr, 0);
  }
  const std::vector<std::string> rows =
      ListDesignFiles(quib::ItemText(data, items::kReadDirectory), FilterPatterns(ReadFilterList(), index));
  // An unchanged list returns early so that the user's selection in the file list is not reset to
  // row 0.
  if (quibGetType(data, kFileTable) && rows == TableRows(data, kFileTable)) return false;
  StoreListTable(data, kFileTable, rows);
  quibTableSetSelection(data, kFileTable, rows.empty() ? -1 : 0);
  return true;
}

int32_t AppendToWriteList(HQUIB data, const std::vector<std::string>& paths, std::vector<std::string>* refused) {
  // The rows already there are kept and the new ones go after them; a design already in the list
  // can be added again.
  std::vector<std::string> rows = TableRows(data, items::kDesignTable);
  const int32_t selected = quibTableGetSelection(data, items::kDesignTable);
  int32_t added = 0;
  for (const std::string& p : paths) {
    std::string design, why;
    if (DesignForWriteList(p, &design, &why)) rows.push_back(design), ++added;
    else if (refused) refused->push_back(why);
  }
  // Nothing is stored when nothing passed, so a missing table is not created empty.
  if (added == 0) return 0;
  if (!StoreListTable(data, items::kDesignTable, rows)) return 0;
  // The earlier selection is kept so that adding does not move the cursor; with none, the first
  // row is selected.
  quibTableSetSelection(data, items::kDesignTable, selected >= 0 ? selected : 0);
  return added;
}

}  // namespace svx::frame

using namespace svx;
using namespace svx::frame;

namespace {

// Message numbers in the resource text; the quoted words are what the code falls back to or shows.
constexpr uint32_t kTitleDesigns = 9;      // "Design properties": the title of list messages
constexpr uint32_t kAskRemoveAll = 152;    // "Remove every design from the write list?"
constexpr uint32_t kRefusedText = 153;     // "These files were not added:"

void refreshTag(FRMDLG dlg, const char* tag) {
  // A tag with no item in this dialog is skipped.
  const int32_t i = frmGetIndexFromTag(dlg, tag);
  if (i >= 0) frmTellItem(dlg, i);
}

// The chosen names of the add dialog: ";"-separated, each a path, a name in the folder or a
// pattern over the folder.
std::vector<std::string> chosenFiles(const std::string& folder, const std::string& names) {
  std::vector<std::string> files;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    // Any of '*', '?' or '[' makes the name a pattern, expanded over the folder in the order
    // ListDesignFiles gives; other names are kept even when no file has that name, so the check
    // can report them.
    if (name.find_first_of("*?[") != std::string::npos) {
      for (const std::string& f : ListDesignFiles(folder, name)) files.push_back(f);
    } else {
      // A name starting with '/' is an absolute path and is used as it is.
      files.push_back(name[0] == '/' ? name : plat::joinPath(folder, name));
    }
  }
  return files;
}

void reportRefused(FRMDLG dlg, const std::vector<std::string>& refused) {
  if (!refused.empty())
    ShowLines(svx::link::DialogWindow(dlg), kMbExclamation, kTitleDesigns, ResourceText(kRefusedText, "These files were not added:"), refused);
}

}  // namespace

extern "C" {

// On create and on show the file list is rebuilt from the disk; before the dialog evaluates, a
// list with rows but no selection gets row 0.
int32_t CB_FileTable(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = svx::link::DialogData(dlg);
  if (code == FRM_CREATE || code == FRM_SHOWN) {
    RebuildFileTable(data);
    refreshTag(dlg, kFileTable);
  } else if (code == FRM_EVALUATE && quibTableGetSelection(data, kFileTable) < 0 && quibTableRowCount(data, kFileTable) > 0) {
    quibTableSetSelection(data, kFileTable, 0);
  }
  return frmCtlDefProc(dlg, code, p1, p2);
}

// The read folder and file type, chosen in a dialog of fields over a scratch collection so that
// a cancel changes nothing.
int32_t CB_Browse(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  HQUIB data = svx::link::DialogData(dlg);
  auto pick = quib::Open("Stevanox:Browse");
  if (!pick) return -2;
  // Only these three items go into the scratch collection; the main data changes only once the
  // dialog returns 1.
  for (const char* tag : {items::kReadDirectory, items::kPrefix, "FilterIndex"}) quibCopyItem(pick, data, tag);
  if (!quibGetType(pick, items::kPrefix)) quibSetString(pick, items::kPrefix, "Prefix");
  if (frmDoDialog(svx::link::DialogWindow(dlg), "SvxRes|Browse", 0, pick) != 1) return -2;
  const std::string folder = quib::ItemText(pick, items::kReadDirectory);
  // FilterIndex comes back as text from the field, so it is parsed; text that is not a number
  // gives 0.
  const int32_t index = int32_t(std::strtol(quib::ItemText(pick, "FilterIndex").c_str(), nullptr, 10));
  quibSetString(data, items::kReadDirectory, folder.c_str());
  quibSetString(data, items::kPrefix, quib::ItemText(pick, items::kPrefix).c_str());
  quibSetNumeric(data, "FilterIndex", index);
  quibSetString(data, "ReadFileType", FilterDescription(ReadFilterList(), index).c_str());
  writeKey(items::kReadDirectory, folder);
  writeKey("FilterIndex", std::to_string(index));
  RebuildFileTable(data);
  refreshTag(dlg, kFileTable);
  return -2;
}

int32_t CB_AddFiles(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  HQUIB data = svx::link::DialogData(dlg);
  auto pick = quib::Open("Stevanox:AddFiles");
  if (!pick) return -2;
  quibCopyItem(pick, data, "WriteDirectory");
  if (frmDoDialog(svx::link::DialogWindow(dlg), "SvxRes|AddFiles", 0, pick) != 1) return -2;
  const std::string folder = quib::ItemText(pick, "WriteDirectory");
  std::vector<std::string> refused;
  // The folder the user ended in is kept for the next add, whether or not any file passed.
  AppendToWriteList(data, chosenFiles(folder, quib::ItemText(pick, "AddNames")), &refused);
  quibSetString(data, "WriteDirectory", folder.c_str());
  writeKey("WriteDirectory", folder);
  refreshTag(dlg, items::kDesignTable);
  // Refused files are reported after the list is redrawn, one line each with its reason.
  reportRefused(dlg, refused);
  return -2;
}

// The write list always gets a selection when it has rows, so Delete has a row to work on.
int32_t CB_PESTable(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = svx::link::DialogData(dlg);
  if ((code == FRM_SHOWN || code == FRM_EVALUATE) && quibTableGetSelection(data, items::kDesignTable) < 0 &&
      quibTableRowCount(data, items::kDesignTable) > 0)
    quibTableSetSelection(data, items::kDesignTable, 0);
  return frmCtlDefProc(dlg, code, p1, p2);
}

int32_t CB_Delete(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  HQUIB data = svx::link::DialogData(dlg);
  std::vector<std::string> rows = TableRows(data, items::kDesignTable);
  const int32_t row = quibTableGetSelection(data, items::kDesignTable);
  if (row < 0 || size_t(row) >= rows.size()) return -2;
  rows.erase(rows.begin() + row);
  StoreListTable(data, items::kDesignTable, rows);
  // The selection stays at the same index, which is now the next design, or moves to the new last
  // row: deleting row 2 of 3 selects row 1.
  const int32_t next = rows.empty() ? -1 : std::min<int32_t>(row, int32_t(rows.size()) - 1);
  quibTableSetSelection(data, items::kDesignTable, next);
  refreshTag(dlg, items::kDesignTable);
  return -2;
}

int32_t CB_Delete_All(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  // Only an OK answer (1) removes the list; the whole table item is deleted, not just emptied.
  if (frmDoMessageEx(svx::link::DialogWindow(dlg), kMbOkCancel | kMbQuestion, kTitleDesigns, kAskRemoveAll) != 1) return -2;
  quibSetItem(svx::link::DialogData(dlg), items::kDesignTable, nullptr, 0);
  refreshTag(dlg, items::kDesignTable);
  return -2;
}

int32_t CB_ClipRead(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  quibTableDataToClipboard(svx::link::DialogData(dlg), kFileTable, 2);
  return -2;
}

int32_t CB_ClipWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  quibTableDataToClipboard(svx::link::DialogData(dlg), items::kDesignTable, 2);
  return -2;
}

int32_t WriteListDrop(HQUIB data, const char* path) {
  // Dropping one path gives 1 only when that path passed the check and was stored.
  return path && AppendToWriteList(data, {path}, nullptr) == 1 ? 1 : 0;
}

}  // extern "C"
