// The command table of a box sequence, kept as a two-column table item so that a repeat
// count after a row's terminating zero survives the table's field rules.
#include "link/cmdtable.h"

#include <strings.h>

#include <cstring>

#include "quib_cpp.h"

namespace svx::link {

namespace {

// Each row has two fields: the command text and its repeat count.
constexpr uint32_t kColumns = 2;

// The row is laid out as text, zero, count, zero, so an empty count still leaves the spare zero
// byte as the second field. A call counts as success only when tableSetRow returns exactly 1.
bool appendRow(HTABLE t, const std::string& text, const std::string& count) {
  std::string row = text;
  row.push_back('\0');
  row += count;
  row.push_back('\0');
  return tableSetRow(t, -4, row.data(), uint32_t(row.size())) == 1;
}

}  // namespace

bool StartsNoCase(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool EqualNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strcasecmp(a.c_str(), b) == 0;
}

// The table is stored only after every row has been appended. A failed create or append returns 0
// and leaves the stored item as it was.
int32_t CmdTableBuild(HQUIB data, const std::vector<std::string>& rows) {
  quib::Table t(tableCreate(kColumns, 0));
  if (!t) return 0;
  for (const std::string& r : rows)
    if (!appendRow(t, r, "")) return 0;
  return quibSetTable(data, kCmdTable, t) ? 1 : 0;
}

int32_t CmdTableAppend(HQUIB data, const std::string& text, const std::string& count) {
  // Reuses the stored table when the item exists, or starts an empty two-column table otherwise.
  // Either way, the whole table is stored back after the row is added.
  quib::Table t(quibGetType(data, kCmdTable) ? quibGetTable(data, kCmdTable) : tableCreate(kColumns, 0));
  if (!t || !appendRow(t, text, count)) return 0;
  return quibSetTable(data, kCmdTable, t) ? 1 : 0;
}

int32_t CmdTableRows(HQUIB data) {
  if (!quibGetType(data, kCmdTable)) return 0;
  int32_t n = quibTableRowCount(data, kCmdTable);
  // A negative row count from the store is reported as 0.
  return n > 0 ? n : 0;
}

bool CmdTableExists(HQUIB data) { return quibGetType(data, kCmdTable) != 0; }

bool CmdTableRow(HQUIB data, int32_t row, std::string* text) {
  char buffer[1024];
  // The bounds check goes through CmdTableRows, so a missing table gives false for every row.
  if (row < 0 || row >= CmdTableRows(data)) return false;
  if (!quibTableGetField(data, kCmdTable, row, 0, buffer, sizeof buffer)) return false;
  *text = buffer;
  return true;
}

int32_t CmdTableCount(HQUIB data, int32_t row) {
  char buffer[32];
  if (row < 0 || row >= CmdTableRows(data)) return 0;
  if (!quibTableGetField(data, kCmdTable, row, 1, buffer, sizeof buffer)) return 0;
  // strtol of the empty second field written by CmdTableBuild gives 0. A count field of "3" gives
  // 3.
  return int32_t(std::strtol(buffer, nullptr, 10));
}

void CmdTableDelete(HQUIB data, int32_t row) {
  // An out-of-range row or a missing table does nothing. Otherwise, the changed table is stored
  // back under the same item.
  if (row < 0 || row >= CmdTableRows(data)) return;
  quib::Table t(quibGetTable(data, kCmdTable));
  if (!t) return;
  tableDeleteRow(t, row);
  quibSetTable(data, kCmdTable, t);
}

// Removes the item itself by storing null with length 0, unlike CmdTableDelete, which keeps the
// table.
void CmdTableRemove(HQUIB data) { quibSetItem(data, kCmdTable, nullptr, 0); }

}  // namespace svx::link
