// Table handles, data slots and the operations on a table handle.
#include <algorithm>
#include <cstring>

#include "plat/plat.h"
#include "store.h"
#include "tables_internal.h"

namespace quib {

namespace {

constexpr uint32_t kDataSlotWords = 3;  // buffer offset, reference count, owned flag
constexpr uint16_t kMaxRows = 0xFFFE;   // 0xFFFF is "no selection"

// Holds the header's offset, 0 when free; slot 0 is never handed out, so 0 also means "no slot".
uint32_t& headerSlot(uint32_t i) { return cbArray(cbf::kTableHeaders, i); }
uint32_t& ownerPid(uint32_t i) { return cbArray(cbf::kTableOwnerPid, i); }
// Slot s uses words 3s, 3s + 1 and 3s + 2 of the data array, so slot 2 sits at words 6 to 8.
uint32_t& dataBuffer(uint32_t s) { return cbArray(cbf::kTableData, s * kDataSlotWords); }
uint32_t& dataCount(uint32_t s) { return cbArray(cbf::kTableData, s * kDataSlotWords + 1); }
uint32_t& dataOwned(uint32_t s) { return cbArray(cbf::kTableData, s * kDataSlotWords + 2); }
// Highest header slot in use; every scan over handles stops there.
uint32_t& highTable() { return cbWord(cbf::kHighTable); }

uint32_t slotOf(HTABLE t) {
  // Only handles from base + 1 to base + kSlots - 1 map to a slot; the base itself and anything
  // outside give 0.
  return (t > kTableHandleBase && t < kTableHandleBase + kSlots) ? t - kTableHandleBase : 0;
}

bool headerSound(const uint8_t* h) {
  // A header is sound only with the magic value, at least one column, data beyond the header size,
  // rows ending at or after names and no more than kMaxUnits units.
  return rd16(h + th::kMagic) == th::kMagicValue && hdrCols(h) != 0 && hdrTotal(h) > th::kSize &&
         hdrRowsEnd(h) >= hdrNamesEnd(h) && hdrUnits(h) <= th::kMaxUnits;
}

uint32_t freeHeaderSlot() {
  for (uint32_t i = 1; i < kSlots; ++i)
    if (!headerSlot(i)) return i;
  return 0;
}

uint32_t freeDataSlot() {
  for (uint32_t s = 0; s < kSlots; ++s)
    if (!dataBuffer(s)) return s;
  return kSlots;
}

// Walks the high-water mark down past freed slots to the highest occupied one, or to 0.
void lowerHighWater() {
  uint32_t& high = highTable();
  while (high > 0 && !headerSlot(high)) --high;
}

// Registers a filled header under the lowest free handle.
HTABLE registerHeader(uint32_t slot, uint8_t* hdr, HQUIB owner) {
  wr32(hdr + th::kOwner, owner);
  headerSlot(slot) = toOffset(hdr);
  // Only unowned tables record the calling process, which tableDestroyOfProcess uses to reclaim
  // them; owned tables are reclaimed through their owner.
  ownerPid(slot) = owner ? 0 : plat::processId();
  highTable() = std::max(highTable(), slot);
  return kTableHandleBase + slot;
}

// Rounds up to whole units: kUnitBytes + 1 bytes need 2 units.
uint32_t unitsFor(uint64_t bytes) { return uint32_t((bytes + th::kUnitBytes - 1) / th::kUnitBytes); }

bool viewOfHeader(uint8_t* hdr, TableView* v) {
  uint32_t ds = rd32(hdr + th::kDataSlot);
  if (ds >= kSlots || !dataBuffer(ds)) return false;
  v->hdr = hdr;
  v->data = fromOffset(dataBuffer(ds));
  v->used = hdrUsed(hdr);
  // Only owned buffers are bounded by the unit count; a borrowed buffer has no unit size of its
  // own.
  if (dataOwned(ds) && v->used > hdrUnits(hdr) * th::kUnitBytes) return false;
  return inArea(v->data, v->used) && viewConsistent(*v);
}

// Makes the table's data its own (copy on write) with room for `growth` more bytes.
// Returns the writable data, or null with the table unchanged.
uint8_t* prepareWrite(uint8_t* hdr, int64_t growth) {
  TableView v;
  if (!viewOfHeader(hdr, &v)) return nullptr;
  uint32_t units = hdrUnits(hdr);
  uint32_t needUnits = std::max<uint32_t>(units, 1);
  // Growth needs room for the new total plus one more header allowance, and the size never shrinks
  // below the current units (at least 1).
  if (growth > 0) needUnits = std::max(needUnits, unitsFor(uint64_t(hdrTotal(hdr)) + growth + th::kSize));
  if (needUnits > th::kMaxUnits) return nullptr;
  uint32_t ds = rd32(hdr + th::kDataSlot);
  bool owned = dataOwned(ds) != 0;
  uint8_t* data = fromOffset(dataBuffer(ds));
  // Sole user of an owned buffer: grow it in place when needed, otherwise write straight into it.
  if (owned && dataCount(ds) <= 1) {
    if (needUnits > units) {
      data = static_cast<uint8_t*>(heapRealloc(data, needUnits * th::kUnitBytes));
      if (!data) {
        // A failed realloc leaves the old buffer and the header untouched, so the table stays as
        // it was.
        plat::messageBox(0, "table ReAlloc failed", "QUIB DEBUG MSG", 0);
        return nullptr;
      }
      dataBuffer(ds) = toOffset(data);
      wr32(hdr + th::kUnits, needUnits);
    }
    return data;
  }
  // Shared or not ours: take a private copy. A buffer we don't own that other headers still
  // use stays with them, so their view never changes under them.
  bool ownSlot = !owned && dataCount(ds) <= 1;
  // A borrowed buffer used only by this header is replaced inside the same slot; a shared one
  // moves this header to a fresh slot.
  uint32_t target = ownSlot ? ds : freeDataSlot();
  if (target >= kSlots) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(heapAlloc(needUnits * th::kUnitBytes));
  if (!copy) return nullptr;
  // Copies only the bytes in use; the rest of the new buffer is left for later splices.
  std::memcpy(copy, v.data, v.used);
  if (!ownSlot) {
    // The header leaves the shared slot, so the others keep their count less one and their
    // unchanged buffer.
    dataCount(ds) -= 1;
    dataCount(target) = 1;
    wr32(hdr + th::kDataSlot, target);
  }
  dataBuffer(target) = toOffset(copy);
  dataOwned(target) = 1;
  wr32(hdr + th::kUnits, needUnits);
  return copy;
}

enum class Region { Names, Rows, Tail };

// Replaces [start, start + oldLength) of the data by repl: the one path of every data change.
bool splice(uint8_t* hdr, uint32_t start, uint32_t oldLength, const std::string& repl, Region region,
            int rowDelta) {
  int64_t delta = int64_t(repl.size()) - int64_t(oldLength);
  uint32_t used = hdrUsed(hdr);
  // Rejects spans running past the data in use before anything is made writable.
  if (start + uint64_t(oldLength) > used) return false;
  // The buffer may move or be copied here, so callers must not read through an earlier view's data
  // after splice returns.
  uint8_t* data = prepareWrite(hdr, delta);
  if (!data) return false;
  // Moves the tail first, then writes the replacement: a 3-character field at offset 10 replaced
  // by 5 characters moves the bytes from 13 up to 15 and grows the total by 2.
  std::memmove(data + start + repl.size(), data + start + oldLength, used - start - oldLength);
  std::memcpy(data + start, repl.data(), repl.size());
  wr16(hdr + th::kTotal, uint16_t(used + delta + th::kSize));
  // A change in the names moves both ends, one in the rows moves only the rows end, and one in the
  // tail moves neither.
  if (region == Region::Names) wr32(hdr + th::kNamesEnd, uint32_t(hdrNamesEnd(hdr) + delta));
  if (region != Region::Tail) wr32(hdr + th::kRowsEnd, uint32_t(hdrRowsEnd(hdr) + delta));
  wr16(hdr + th::kRows, uint16_t(hdrRows(hdr) + rowDelta));
  // Texts before the cursor keep their offsets only when the change starts at or after it.
  if (rd32(hdr + th::kCursorOffset) > start) wr32(hdr + th::kCursorValid, 0);
  // Every change gets a new stamp, which readers can compare to see that the data changed.
  wr32(hdr + th::kStamp, plat::tickCount());
  return true;
}

Region regionOfIndex(const uint8_t* hdr, uint32_t index) {
  uint32_t cols = hdrCols(hdr);
  if (index < cols) return Region::Names;
  // With 3 columns and 2 rows there are 14 texts: indexes 0 to 2 are names, 3 to 8 rows and 9 to
  // 13 the tail.
  return index < textCount(cols, hdrRows(hdr)) - kTailTexts ? Region::Rows : Region::Tail;
}

bool insertRowAt(uint8_t* hdr, TableView& v, uint32_t row, const std::string& bytes) {
  if (hdrRows(hdr) >= kMaxRows) return false;
  // Row r starts at its first field, text (r + 1) * cols; inserting at the row count lands at the
  // rows end, just before the tail.
  uint32_t start = row < hdrRows(hdr) ? locateText(v, (row + 1) * hdrCols(hdr)) : hdrRowsEnd(hdr);
  return start != kNoOffset && splice(hdr, start, 0, bytes, Region::Rows, +1);
}

bool replaceSpan(uint8_t* hdr, TableView& v, int32_t row, const std::string& bytes) {
  uint32_t s = 0, e = 0;
  if (!rowSpan(v, row, &s, &e)) return false;
  // The region tells splice which ends to move: the names row and the tail each have their own,
  // every other row counts as data rows.
  Region region = row == TABLE_ROW_NAMES ? Region::Names : row == TABLE_ROW_TAIL ? Region::Tail : Region::Rows;
  return splice(hdr, s, e - s, bytes, region, 0);
}

template <class T, class F>
T withView(HTABLE t, T failure, F f) {
  Locked lock;
  TableView v;
  if (!lock.ok() || !tableView(t, &v)) return failure;
  return f(v);
}

}  // namespace

// ---- Internals of tables.h ----

uint8_t* tableHeader(HTABLE t) {
  uint32_t slot = slotOf(t);
  if (!slot || !headerSlot(slot)) return nullptr;
  uint8_t* h = fromOffset(headerSlot(slot));
  // A header outside the area or unsound clears its slot for good, so the handle stays invalid
  // afterwards; the header block itself is left as is.
  if (!inArea(h, th::kSize) || !headerSound(h)) {
    headerSlot(slot) = 0;
    ownerPid(slot) = 0;
    lowerHighWater();
    return nullptr;
  }
  return h;
}

bool tableView(HTABLE t, TableView* v) {
  uint8_t* h = tableHeader(t);
  return h && viewOfHeader(h, v);
}

HTABLE tableShareLocked(HTABLE src, HQUIB owner, bool freshStamp) {
  TableView v;
  uint32_t slot = freeHeaderSlot();
  if (!tableView(src, &v) || !slot) return 0;
  auto* hdr = static_cast<uint8_t*>(heapAlloc(th::kSize));
  if (!hdr) return 0;
  // The copy keeps the source's data slot and cursor; only the count of that slot goes up.
  std::memcpy(hdr, v.hdr, th::kSize);
  if (freshStamp) wr32(hdr + th::kStamp, plat::tickCount());
  dataCount(rd32(hdr + th::kDataSlot)) += 1;
  return registerHeader(slot, hdr, owner);
}

void tableDestroyLocked(HTABLE t) {
  uint8_t* hdr = tableHeader(t);
  if (!hdr) return;
  uint32_t ds = rd32(hdr + th::kDataSlot);
  if (ds < kSlots && dataBuffer(ds)) {
    // The buffer is freed only by its last user, and only when owned; a borrowed buffer just has
    // its slot cleared.
    if (dataCount(ds) > 1) {
      dataCount(ds) -= 1;
    } else {
      if (dataOwned(ds)) heapFree(fromOffset(dataBuffer(ds)));
      dataBuffer(ds) = dataCount(ds) = dataOwned(ds) = 0;
    }
  }
  heapFree(hdr);
  uint32_t slot = slotOf(t);
  headerSlot(slot) = 0;
  ownerPid(slot) = 0;
  lowerHighWater();
}

void tableDestroyOwnedBy(HQUIB owner) {
  // tableDestroyLocked may lower the high-water mark during the loop, which the condition reads
  // again on each pass.
  for (uint32_t i = 1; i <= highTable() && i < kSlots; ++i) {
    uint8_t* h = tableHeader(kTableHandleBase + i);
    if (h && rd32(h + th::kOwner) == owner) tableDestroyLocked(kTableHandleBase + i);
  }
}

void tableDestroyOfProcess(uint32_t pid) {
  for (uint32_t i = 1; i <= highTable() && i < kSlots; ++i) {
    uint8_t* h = tableHeader(kTableHandleBase + i);
    // Only unowned tables are reclaimed by process; owned ones go with their collection.
    if (h && rd32(h + th::kOwner) == 0 && ownerPid(i) == pid) tableDestroyLocked(kTableHandleBase + i);
  }
}

// ---- Internals of tables_internal.h ----

HTABLE tableCreateLocked(uint32_t columns, uint32_t type) {
  if (columns == 0 || columns > 0xFFFF) return 0;
  // One byte for each of the column name texts and the tail texts, so the names and the rows both
  // end at offset columns.
  uint32_t dataBytes = columns + kTailTexts;
  // Units include two header allowances, the same room kMaxDataUsed leaves out.
  uint32_t units = std::max<uint32_t>(1, unitsFor(uint64_t(dataBytes) + 2 * th::kSize));
  uint32_t slot = freeHeaderSlot(), ds = freeDataSlot();
  if (units > th::kMaxUnits || !slot || ds >= kSlots) return 0;
  auto* hdr = static_cast<uint8_t*>(heapAlloc(th::kSize));
  auto* data = static_cast<uint8_t*>(heapAlloc(units * th::kUnitBytes));
  if (!hdr || !data) {
    heapFree(hdr);
    heapFree(data);
    return 0;
  }
  wr16(hdr + th::kMagic, th::kMagicValue);
  wr16(hdr + th::kTotal, uint16_t(th::kSize + dataBytes));
  wr16(hdr + th::kType, uint16_t(type));
  wr16(hdr + th::kCols, uint16_t(columns));
  wr16(hdr + th::kSelection, kNoSelection);
  wr32(hdr + th::kNamesEnd, columns);
  wr32(hdr + th::kRowsEnd, columns);
  wr32(hdr + th::kUnits, units);
  wr32(hdr + th::kStamp, plat::tickCount());
  wr32(hdr + th::kDataSlot, ds);
  dataBuffer(ds) = toOffset(data);
  dataCount(ds) = 1;
  dataOwned(ds) = 1;
  return registerHeader(slot, hdr, 0);
}

int32_t tableSetRowLocked(HTABLE t, int32_t row, const void* data, uint32_t length) {
  TableView v;
  if (!tableView(t, &v)) return 0;
  // The tail is built from its five texts, every other row from one text per column.
  uint32_t fields = row == TABLE_ROW_TAIL ? kTailTexts : hdrCols(v.hdr);
  std::string bytes;
  if (!buildRow(static_cast<const uint8_t*>(data), length, fields, &bytes)) return 0;
  if (row == TABLE_ROW_APPEND) return insertRowAt(v.hdr, v, hdrRows(v.hdr), bytes) ? 1 : 0;
  return replaceSpan(v.hdr, v, row, bytes) ? 1 : 0;
}

int32_t tableSetFieldLocked(HTABLE t, int32_t row, int32_t column, const char* text, size_t length) {
  TableView v;
  uint32_t index = 0;
  if (!text || length > kMaxText || !tableView(t, &v) || !fieldIndex(v.hdr, row, column, &index)) return 0;
  uint32_t off = locateText(v, index);
  uint32_t oldLength = off == kNoOffset ? kNoOffset : textLengthAt(v, off);
  if (oldLength == kNoOffset) return 0;
  // Replaces the old characters only, leaving the field's NUL in place; length is capped at
  // kMaxText so the text with its NUL fits a 16-bit count.
  return splice(v.hdr, off, oldLength, std::string(text, length), regionOfIndex(v.hdr, index), 0) ? 1 : 0;
}

int32_t tableSetSelectionLocked(HTABLE t, int32_t row) {
  uint8_t* h = tableHeader(t);
  if (!h) return 0;
  // Negative or too large rows clear the selection instead of failing; the result is 1 either way.
  bool inRange = row >= 0 && uint32_t(row) < hdrRows(h);
  wr16(h + th::kSelection, inRange ? uint16_t(row) : kNoSelection);
  return 1;
}

HTABLE tableFromImageLocked(const TableImage& image, HQUIB owner, bool inPlace) {
  uint32_t total = image.dataLength + th::kSize;
  // Always one unit more than the floor, so the buffer has room beyond the image's data.
  uint32_t units = total / th::kUnitBytes + 1;
  uint32_t slot = freeHeaderSlot(), ds = freeDataSlot();
  if (image.columns == 0 || image.dataLength == 0 || total > 0xFFFF || units > th::kMaxUnits || !slot ||
      ds >= kSlots)
    return 0;
  auto* hdr = static_cast<uint8_t*>(heapAlloc(th::kSize));
  if (!hdr) return 0;
  const uint8_t* data = image.data;
  // With inPlace and the data inside the area, the image's bytes are borrowed, not copied, and
  // destroying the table won't free them.
  bool owned = !(inPlace && inArea(image.data, image.dataLength));
  if (owned) {
    auto* copy = static_cast<uint8_t*>(heapAlloc(units * th::kUnitBytes));
    if (!copy) {
      heapFree(hdr);
      return 0;
    }
    std::memcpy(copy, image.data, image.dataLength);
    data = copy;
  }
  TableView v{hdr, data, image.dataLength};
  wr16(hdr + th::kMagic, image.magic);
  wr16(hdr + th::kTotal, uint16_t(total));
  wr16(hdr + th::kType, image.type);
  wr16(hdr + th::kRows, image.rows);
  wr16(hdr + th::kCols, image.columns);
  wr16(hdr + th::kSelection, image.selection);
  uint32_t namesEnd = skipTexts(v, 0, image.columns);
  // The names and rows ends come from skipping the announced number of texts; an image holding
  // fewer texts is refused.
  uint32_t rowsEnd = namesEnd == kNoOffset ? kNoOffset : skipTexts(v, namesEnd, uint32_t(image.columns) * image.rows);
  if (rowsEnd == kNoOffset || !headerSound(hdr)) {
    // Failure frees only what this call allocated; a borrowed buffer stays with the image.
    if (owned) heapFree(const_cast<uint8_t*>(data));
    heapFree(hdr);
    return 0;
  }
  wr32(hdr + th::kNamesEnd, namesEnd);
  wr32(hdr + th::kRowsEnd, rowsEnd);
  wr32(hdr + th::kUnits, units);
  wr32(hdr + th::kStamp, plat::tickCount());
  wr32(hdr + th::kDataSlot, ds);
  dataBuffer(ds) = toOffset(data);
  dataCount(ds) = 1;
  dataOwned(ds) = owned ? 1 : 0;
  return registerHeader(slot, hdr, owner);
}

bool selectedRowFields(HTABLE t, std::vector<std::string>* names, std::vector<std::string>* values) {
  TableView v;
  if (!tableView(t, &v)) return false;
  uint16_t sel = hdrSelection(v.hdr);
  uint32_t cols = hdrCols(v.hdr);
  // Fails without a selected row; the names are read from offset 0 and the values from the first
  // field of the selected row, both advancing past each NUL.
  if (sel >= hdrRows(v.hdr)) return false;
  uint32_t nameOff = 0, valueOff = locateText(v, (uint32_t(sel) + 1) * cols);
  for (uint32_t c = 0; c < cols; ++c) {
    uint32_t nameLen = textLengthAt(v, nameOff), valueLen = textLengthAt(v, valueOff);
    if (nameLen == kNoOffset || valueLen == kNoOffset) return false;
    // Appends to the vectors without clearing them first.
    names->emplace_back(reinterpret_cast<const char*>(v.data + nameOff), nameLen);
    values->emplace_back(reinterpret_cast<const char*>(v.data + valueOff), valueLen);
    nameOff += nameLen + 1;
    valueOff += valueLen + 1;
  }
  return true;
}

}  // namespace quib

using namespace quib;

// ---- Exported operations on a table handle ----

extern "C" {

HTABLE tableCreate(uint32_t columns, uint32_t type) {
  Locked lock;
  return lock.ok() ? tableCreateLocked(columns, type) : 0;
}

void tableDestroy(HTABLE t) {
  Locked lock;
  uint8_t* h = lock.ok() ? tableHeader(t) : nullptr;
  // Only unowned tables can be destroyed here; a table owned by a collection is left alone.
  if (h && rd32(h + th::kOwner) == 0) tableDestroyLocked(t);
}

HTABLE tableCopy(HTABLE t, uint32_t) {
  Locked lock;
  // A copy shares the data and keeps the source's stamp; the second argument is unused.
  return lock.ok() ? tableShareLocked(t, 0, false) : 0;
}

int32_t tableAddRow(HTABLE t, int32_t row) {
  return withView<int32_t>(t, 0, [&](TableView& v) -> int32_t {
    uint32_t rows = hdrRows(v.hdr), cols = hdrCols(v.hdr);
    if (row == TABLE_ROW_APPEND) row = int32_t(rows);
    // Inserts cols NULs, one empty text per field: with 3 columns, three zero bytes before the
    // given row.
    if (row >= 0 && uint32_t(row) <= rows) return insertRowAt(v.hdr, v, uint32_t(row), std::string(cols, '\0'));
    // For the names row or the tail, "adding" replaces every text with an empty one.
    if (row == TABLE_ROW_NAMES) return replaceSpan(v.hdr, v, row, std::string(cols, '\0'));
    if (row == TABLE_ROW_TAIL) return replaceSpan(v.hdr, v, row, std::string(kTailTexts, '\0'));
    return 0;
  });
}

int32_t tableDeleteRow(HTABLE t, int32_t row) {
  return withView<int32_t>(t, 0, [&](TableView& v) -> int32_t {
    uint32_t rows = hdrRows(v.hdr);
    // Returns the row count unchanged for a bad row or a failed splice.
    if (row < 0 || uint32_t(row) >= rows) return int32_t(rows);
    uint32_t s = 0, e = 0;
    if (!rowSpan(v, row, &s, &e) || !splice(v.hdr, s, e - s, std::string(), Region::Rows, -1))
      return int32_t(rows);
    uint16_t sel = hdrSelection(v.hdr);
    // The selection is cleared when it was the deleted row or at or past the new last index; other
    // selections keep their number, so one after the deleted row now names the next row down.
    if (sel == uint16_t(row) || sel >= rows - 1) wr16(v.hdr + th::kSelection, kNoSelection);
    return int32_t(rows - 1);
  });
}

int32_t tableSetRow(HTABLE t, int32_t row, const void* data, uint32_t length) {
  Locked lock;
  return lock.ok() ? tableSetRowLocked(t, row, data, length) : 0;
}

uint32_t tableGetRow(HTABLE t, int32_t row, void* buffer, uint32_t size) {
  return withView<uint32_t>(t, 0, [&](TableView& v) -> uint32_t {
    uint32_t s = 0, e = 0;
    if (!rowSpan(v, row, &s, &e)) return 0;
    // Copies only when the whole row fits; the length is returned either way.
    if (buffer && size >= e - s) std::memcpy(buffer, v.data + s, e - s);
    return e - s;
  });
}

int32_t tableSetItem(HTABLE t, int32_t row, int32_t column, const char* text) {
  Locked lock;
  // A null text fails, since its length is taken with strlen.
  return lock.ok() && text ? tableSetFieldLocked(t, row, column, text, std::strlen(text)) : 0;
}

int32_t tableSetField(HTABLE t, int32_t row, int32_t column, const char* text) {
  return tableSetItem(t, row, column, text);
}

uint32_t tableGetItem(HTABLE t, int32_t row, int32_t column, char* buffer, uint32_t size) {
  return withView<uint32_t>(t, 0, [&](TableView& v) -> uint32_t {
    uint32_t index = 0;
    if (!fieldIndex(v.hdr, row, column, &index)) return 0;
    uint32_t off = locateText(v, index);
    uint32_t len = off == kNoOffset ? kNoOffset : textLengthAt(v, off);
    if (len == kNoOffset) return 0;
    if (buffer && size) {
      // Same truncation as the item getter: at most size - 1 characters plus a NUL, full length
      // plus one returned.
      uint32_t n = std::min(len, size - 1);
      std::memcpy(buffer, v.data + off, n);
      buffer[n] = '\0';
    }
    return len + 1;
  });
}

uint32_t tableGetField(HTABLE t, int32_t row, int32_t column, char* buffer, uint32_t size) {
  return tableGetItem(t, row, column, buffer, size);
}

int32_t tableRowCount(HTABLE t) {
  Locked lock;
  uint8_t* h = lock.ok() ? tableHeader(t) : nullptr;
  return h ? int32_t(hdrRows(h)) : -1;
}

int32_t tableColCount(HTABLE t) {
  Locked lock;
  uint8_t* h = lock.ok() ? tableHeader(t) : nullptr;
  return h ? int32_t(hdrCols(h)) : -1;
}

int32_t tableGetType(HTABLE t) {
  Locked lock;
  uint8_t* h = lock.ok() ? tableHeader(t) : nullptr;
  return h ? int32_t(rd16(h + th::kType)) : -1;
}

uint32_t tableGetStamp(HTABLE t) {
  Locked lock;
  uint8_t* h = lock.ok() ? tableHeader(t) : nullptr;
  return h ? rd32(h + th::kStamp) : 0;
}

int32_t tableGetSelection(HTABLE t) {
  Locked lock;
  uint8_t* h = lock.ok() ? tableHeader(t) : nullptr;
  if (!h) return -1;
  uint16_t sel = hdrSelection(h);
  // A stale selection past the last row is cleared in the header before it is reported.
  if (sel != kNoSelection && sel >= hdrRows(h)) {
    wr16(h + th::kSelection, kNoSelection);
    sel = kNoSelection;
  }
  return sel == kNoSelection ? -1 : int32_t(sel);
}

int32_t tableSetSelection(HTABLE t, int32_t row) {
  Locked lock;
  return lock.ok() ? tableSetSelectionLocked(t, row) : 0;
}

int32_t tableGetColIndex(HTABLE t, const char* name) {
  return withView<int32_t>(t, -1, [&](TableView& v) { return columnIndex(v, name); });
}

int32_t tableFindField(HTABLE t, const char* text, int32_t length, int32_t startRow, int32_t column) {
  return withView<int32_t>(t, -1, [&](TableView& v) {
    return findInColumn(v, text, length, startRow, column, false);
  });
}

int32_t tableFindAbbrev(HTABLE t, const char* text, int32_t length, int32_t startRow, int32_t column) {
  return withView<int32_t>(t, -1, [&](TableView& v) {
    return findInColumn(v, text, length, startRow, column, true);
  });
}

int32_t tableCompare(HTABLE a, HTABLE b, int32_t startRow, uint32_t flags) {
  Locked lock;
  TableView va, vb;
  if (!lock.ok() || !tableView(a, &va) || !tableView(b, &vb)) return -1;
  // Tables sharing a data slot hold the same data, so a's row count is returned without comparing.
  if (rd32(va.hdr + th::kDataSlot) == rd32(vb.hdr + th::kDataSlot)) return int32_t(hdrRows(va.hdr));
  return compareViews(va, vb, startRow, flags);
}

uint32_t quibGetTableHandles(HTABLE* array, uint32_t sizeBytes) {
  Locked lock;
  if (!lock.ok() || !array) return 0;
  uint32_t capacity = sizeBytes / 4, found = 0;
  // The whole array is zeroed first, so entries past the count read as 0.
  std::memset(array, 0, size_t(capacity) * 4);
  for (uint32_t i = 1; i <= highTable() && i < kSlots && found < capacity; ++i)
    if (tableHeader(kTableHandleBase + i)) array[found++] = kTableHandleBase + i;
  return found;
}

}  // extern "C"
