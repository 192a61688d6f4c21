// The clipboard text form of tables: tab-separated fields, lines ending in CR LF.
#include <cstring>
#include <string>

#include "plat/plat.h"
#include "store.h"
#include "tables_internal.h"

namespace quib {

namespace {

// The text is built under the lock; the clipboard is written after the lock is released.
int32_t putOnClipboard(bool built, const std::string& text) {
  // Returns 1 only when the text was built and the platform accepted it; a failed build never
  // touches the clipboard.
  return built && plat::clipboardSetText(text) ? 1 : 0;
}

// Builds a new table from parsed clipboard lines: the first line becomes the names row, each later
// line is appended, and the width format goes into the header's field -1. Any failed step destroys
// the partial table and yields 0.
HTABLE tableFromGrid(const ClipboardGrid& grid) {
  HTABLE t = tableCreateLocked(grid.columns, 0);
  if (!t) return 0;
  bool ok = true;
  for (size_t i = 0; ok && i < grid.lines.size(); ++i) {
    std::string row = clipboardRow(grid.lines[i], grid.columns);
    ok = tableSetRowLocked(t, i == 0 ? TABLE_ROW_NAMES : TABLE_ROW_APPEND, row.data(), uint32_t(row.size()));
  }
  ok = ok && tableSetFieldLocked(t, TABLE_ROW_HEADER, -1, grid.widthFormat.data(), grid.widthFormat.size());
  if (!ok) {
    tableDestroyLocked(t);
    return 0;
  }
  return t;
}

}  // namespace

}  // namespace quib

using namespace quib;

extern "C" {

int32_t tableDataToClipboard(HTABLE t, uint32_t mode) {
  std::string text;
  bool built = false;
  {
    Locked lock;
    TableView v;
    // The lock is released at the closing brace, before the clipboard is written; built stays
    // false unless every step succeeded.
    built = lock.ok() && tableView(t, &v) && clipboardText(v, mode, &text);
  }
  return putOnClipboard(built, text);
}

int32_t quibTableDataToClipboard(HQUIB h, const char* tag, uint32_t mode) {
  std::string text;
  bool built = false;
  {
    Locked lock;
    if (!lock.ok() || !tag || !*tag) return 0;
    uint8_t* block = quibLookupWait(h);
    ItemView item;
    TableView v;
    // The item must be a table whose first four data bytes hold the table handle.
    built = block && findItem(block, tag, std::strlen(tag), &item) && item.type() == QUIB_TYPE_TABLE &&
            item.dataLen() >= 4 && tableView(rd32(item.data()), &v) && clipboardText(v, mode, &text);
  }
  return putOnClipboard(built, text);
}

HTABLE tableDataFromClipboard(QUIBWND) {
  std::string text;
  ClipboardGrid grid;
  // Reading and parsing run before the lock is taken, since only making the table needs it.
  if (!plat::clipboardGetText(&text) || !parseClipboard(text, &grid)) return 0;
  Locked lock;
  return lock.ok() ? tableFromGrid(grid) : 0;
}

}  // extern "C"
