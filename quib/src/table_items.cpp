// Table items of a collection: storing and taking tables, and the operations that act on the
// table an item holds.
#include <cstring>
#include <string>
#include <vector>

#include "item_record.h"
#include "store.h"
#include "tables_internal.h"

namespace quib {

namespace {

// The catalog collection's handle sits in a control-block word; the store functions below refuse
// it as a target.
bool isCatalog(HQUIB h) { return h == cbWord(cbf::kCatalog); }

// The table held by a table item, waiting first for another thread's transaction; 0 when the
// item is absent, not a table or holds no live table.
HTABLE itemTable(HQUIB h, const char* tag) {
  // A null or empty tag fails before any lookup, so callers never reach findItem with an empty
  // name.
  if (!tag || !*tag) return 0;
  uint8_t* block = quibLookupWait(h);
  ItemView item;
  if (!block || !findItem(block, tag, std::strlen(tag), &item)) return 0;
  // The item's data must hold at least the 4-byte handle, which is read from its first bytes; the
  // check on tableHeader then drops a handle whose slot is empty or whose header is unsound.
  if (item.type() != QUIB_TYPE_TABLE || item.dataLen() < 4) return 0;
  HTABLE t = rd32(item.data());
  return tableHeader(t) ? t : 0;
}

// Holds the lock for the whole call of f, so the view stays valid while f reads it; failure is
// returned when the lock can't be taken, the item holds no table or the view is inconsistent.
template <class T, class F>
T withItemView(HQUIB h, const char* tag, T failure, F f) {
  Locked lock;
  if (!lock.ok()) return failure;
  HTABLE t = itemTable(h, tag);
  TableView v;
  if (!t || !tableView(t, &v)) return failure;
  return f(t, v);
}

}  // namespace

// Copies the selected row into string items named by the columns. The fields are taken
// first, so notices that change the table meanwhile can't disturb the copy.
int32_t tableDataToCollectionLocked(HTABLE t, HQUIB h) {
  std::vector<std::string> names, values;
  if (isCatalog(h) || !quibBlock(h) || !selectedRowFields(t, &names, &values)) return 0;
  for (size_t i = 0; i < names.size(); ++i) {
    int rc;
    // An empty field is passed as a null record rather than a zero-length string record.
    if (values[i].empty()) {
      rc = setItemLocked(h, names[i].data(), names[i].size(), nullptr, true);
    } else {
      std::vector<uint8_t> rec = makeRecord(QUIB_TYPE_STRING, values[i].data(), values[i].size());
      rc = !rec.empty() && setItemLocked(h, names[i].data(), names[i].size(), rec.data(), true);
    }
    // The first failing item ends the copy with 0; items already written stay written.
    if (!rc) return 0;
  }
  return 1;
}

}  // namespace quib

using namespace quib;

extern "C" {

int32_t tableDataToCollection(HTABLE t, HQUIB h) {
  Locked lock;
  return lock.ok() ? tableDataToCollectionLocked(t, h) : 0;
}

int32_t quibSetTable(HQUIB h, const char* tag, HTABLE t) {
  Locked lock;
  if (!lock.ok() || !tag || !*tag || isCatalog(h) || !quibLookupWait(h) || !tableHeader(t)) return 0;
  // The item gets its own header sharing the table's data, owned by h with a fresh stamp, so the
  // caller keeps its handle and tableDestroy can't remove the item's copy.
  HTABLE copy = tableShareLocked(t, h, true);
  if (!copy) return 0;
  std::vector<uint8_t> rec = makeHandleRecord(QUIB_TYPE_TABLE, copy);
  if (setItemLocked(h, tag, std::strlen(tag), rec.data(), true)) return 1;
  // Storing failed, so the new header is released again and its share of the data is given back.
  tableDestroyLocked(copy);
  return 0;
}

HTABLE quibGetTable(HQUIB h, const char* tag) {
  Locked lock;
  if (!lock.ok()) return 0;
  HTABLE t = itemTable(h, tag);
  // The caller gets a new unowned handle over the same data, tied to the calling process, and must
  // release it with tableDestroy.
  return t ? tableShareLocked(t, 0, true) : 0;
}

int32_t quibTableRowCount(HQUIB h, const char* tag) {
  return withItemView<int32_t>(h, tag, -1, [](HTABLE, TableView& v) { return int32_t(hdrRows(v.hdr)); });
}

int32_t quibTableColCount(HQUIB h, const char* tag) {
  return withItemView<int32_t>(h, tag, -1, [](HTABLE, TableView& v) { return int32_t(hdrCols(v.hdr)); });
}

uint32_t quibTableGetStamp(HQUIB h, const char* tag) {
  return withItemView<uint32_t>(h, tag, 0, [](HTABLE, TableView& v) { return rd32(v.hdr + th::kStamp); });
}

uint32_t quibTableGetRow(HQUIB h, const char* tag, int32_t row, void* buffer, uint32_t size) {
  return withItemView<uint32_t>(h, tag, 0, [&](HTABLE, TableView& v) -> uint32_t {
    uint32_t s = 0, e = 0;
    if (!rowSpan(v, row, &s, &e)) return 0;
    // Copies only when the buffer holds the whole row; the span length is returned either way, so
    // a null buffer asks for the size.
    if (buffer && size >= e - s) std::memcpy(buffer, v.data + s, e - s);
    return e - s;
  });
}

uint32_t quibTableGetField(HQUIB h, const char* tag, int32_t row, int32_t column, char* buffer, uint32_t size) {
  return withItemView<uint32_t>(h, tag, 0, [&](HTABLE, TableView& v) -> uint32_t {
    uint32_t index = 0;
    if (!fieldIndex(v.hdr, row, column, &index)) return 0;
    uint32_t off = locateText(v, index);
    uint32_t len = off == kNoOffset ? kNoOffset : textLengthAt(v, off);
    if (len == kNoOffset) return 0;
    if (buffer && size) {
      // Truncates to size - 1 characters plus a NUL but still returns the full length plus one: a
      // 10-character field with size 4 copies 3 characters and returns 11.
      uint32_t n = len < size - 1 ? len : size - 1;
      std::memcpy(buffer, v.data + off, n);
      buffer[n] = '\0';
    }
    return len + 1;
  });
}

int32_t quibTableGetColIndex(HQUIB h, const char* tag, const char* name) {
  return withItemView<int32_t>(h, tag, -1, [&](HTABLE, TableView& v) { return columnIndex(v, name); });
}

int32_t quibTableFindField(HQUIB h, const char* tag, const char* text, int32_t length, int32_t startRow,
                           int32_t column) {
  return withItemView<int32_t>(h, tag, -1, [&](HTABLE, TableView& v) {
    return findInColumn(v, text, length, startRow, column, false);
  });
}

int32_t quibTableFindAbbrev(HQUIB h, const char* tag, const char* text, int32_t length, int32_t startRow,
                            int32_t column) {
  return withItemView<int32_t>(h, tag, -1, [&](HTABLE, TableView& v) {
    return findInColumn(v, text, length, startRow, column, true);
  });
}

int32_t quibTableGetSelection(HQUIB h, const char* tag) {
  return withItemView<int32_t>(h, tag, -1, [](HTABLE, TableView& v) -> int32_t {
    uint16_t sel = hdrSelection(v.hdr);
    // A stored selection past the last row is reset to none in the header, so this getter can
    // write.
    if (sel != kNoSelection && sel >= hdrRows(v.hdr)) {
      wr16(v.hdr + th::kSelection, kNoSelection);
      sel = kNoSelection;
    }
    return sel == kNoSelection ? -1 : int32_t(sel);
  });
}

int32_t quibTableSetSelection(HQUIB h, const char* tag, int32_t row) {
  Locked lock;
  if (!lock.ok()) return 0;
  HTABLE t = itemTable(h, tag);
  uint8_t* hdr = t ? tableHeader(t) : nullptr;
  if (!hdr) return 0;
  uint16_t before = hdrSelection(hdr);
  tableSetSelectionLocked(t, row);
  uint8_t* block = quibBlock(h);
  // A notice goes out only when the selection really changed and the collection isn't inside a
  // transaction; the result is 1 even when nothing changed.
  if (hdrSelection(hdr) != before && block && !inTransaction(block)) noticeLocked(h, tag, std::strlen(tag));
  return 1;
}

int32_t quibTableDataToCollection(HQUIB target, HQUIB source, const char* tag) {
  Locked lock;
  if (!lock.ok()) return 0;
  HTABLE t = itemTable(source, tag);
  return t ? tableDataToCollectionLocked(t, target) : 0;
}

}  // extern "C"
