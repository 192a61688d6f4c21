// Table data algorithms over a header and its data buffer: locating texts through the cursor,
// row spans, row building, searching, comparing and the clipboard text form. Nothing here
// touches slots, the heap or the lock, so it works on any pair of buffers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "area.h"
#include "tables.h"

namespace quib {

constexpr uint32_t kTailTexts = 5;
constexpr uint32_t kMaxText = 65534;  // characters of one text (its NUL must fit a 16-bit count)
// Data in use at most: 64 units less the two header allowances the room check adds.
constexpr uint32_t kMaxDataUsed = th::kMaxUnits * th::kUnitBytes - 2 * th::kSize;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr uint16_t kNoSelection = 0xFFFF;
constexpr uint32_t kClipboardMaxCols = 10;

// Header fields (little-endian, the machine's order).
inline uint16_t hdrTotal(const uint8_t* h) { return rd16(h + th::kTotal); }
inline uint16_t hdrRows(const uint8_t* h) { return rd16(h + th::kRows); }
inline uint16_t hdrCols(const uint8_t* h) { return rd16(h + th::kCols); }
inline uint16_t hdrSelection(const uint8_t* h) { return rd16(h + th::kSelection); }
inline uint32_t hdrNamesEnd(const uint8_t* h) { return rd32(h + th::kNamesEnd); }
inline uint32_t hdrRowsEnd(const uint8_t* h) { return rd32(h + th::kRowsEnd); }
inline uint32_t hdrUnits(const uint8_t* h) { return rd32(h + th::kUnits); }
inline uint32_t hdrUsed(const uint8_t* h) { return hdrTotal(h) > th::kSize ? hdrTotal(h) - th::kSize : 0; }

// Number of texts a table holds: names row, data rows and the tail.
inline uint64_t textCount(uint32_t cols, uint32_t rows) { return uint64_t(cols) * (rows + 1) + kTailTexts; }

// A table as the algorithms see it. hdr is written only to move the cursor.
struct TableView {
  uint8_t* hdr = nullptr;
  const uint8_t* data = nullptr;
  uint32_t used = 0;  // bytes of data in use (total size - 48)
};

// Basic consistency of a header with its data: ends inside the data, data ending in a NUL.
bool viewConsistent(const TableView& v);

// Offset of the text with the given string index (moves the cursor); kNoOffset when the data
// runs out first.
uint32_t locateText(TableView& v, uint32_t index);
// Length of the text at off, or kNoOffset when it has no NUL inside the data.
uint32_t textLengthAt(const TableView& v, uint32_t off);
// Offset just past count texts starting at off, or kNoOffset.
uint32_t skipTexts(const TableView& v, uint32_t off, uint32_t count);

// String index of a field; row -1 names a column (column >= 0) or a tail text (-1 .. -5).
bool fieldIndex(const uint8_t* hdr, int32_t row, int32_t column, uint32_t* index);
// Byte span of a data row (0 .. rows - 1), the names row (-5) or the tail (-6).
bool rowSpan(TableView& v, int32_t row, uint32_t* start, uint32_t* end);

// Builds the bytes of a row from caller data: length bytes of NUL-terminated fields whose
// last byte is a NUL. The first `fields` fields are kept, missing ones become empty. False for
// malformed data or a field longer than kMaxText.
bool buildRow(const uint8_t* in, uint32_t length, uint32_t fields, std::string* out);

// Case-insensitive search of a column from a start row; -1 when nothing matches.
int32_t findInColumn(TableView& v, const char* text, int32_t length, int32_t startRow,
                     int32_t column, bool abbrev);
int32_t columnIndex(TableView& v, const char* name);

// Compare of two tables that don't share a data slot (see tableCompare).
int32_t compareViews(TableView& a, TableView& b, int32_t startRow, uint32_t flags);

// The clipboard text of a table for modes 0 to 4; false when the mode can't be served.
bool clipboardText(TableView& v, uint32_t mode, std::string* out);

// A table as held in a collection image: the six header words (host order) and the data
// texts, exactly the announced number of them.
struct TableImage {
  uint16_t magic = 0, size = 0, type = 0, rows = 0, columns = 0, selection = 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
};
// A clipboard text split into lines and fields. Lines end at a carriage return (a line feed
// right after it is skipped); text after the last carriage return is ignored.
struct ClipboardGrid {
  uint32_t columns = 0;
  std::vector<std::vector<std::string_view>> lines;  // lines[0] holds the column names
  std::string widthFormat;                            // "%<w>s " per column
};
// False when there is no line or the first line has more than 10 fields.
bool parseClipboard(std::string_view text, ClipboardGrid* out);
// Row bytes (NUL-terminated fields) of one parsed line, for `columns` fields.
std::string clipboardRow(const std::vector<std::string_view>& fields, uint32_t columns);

}  // namespace quib
