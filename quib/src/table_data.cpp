// Table data algorithms over a header and its data buffer (see table_data.h).
#include "table_data.h"

#include <algorithm>
#include <cstring>

namespace quib {

namespace {

// Only ASCII letters are folded; other bytes compare exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares exactly n bytes, so both texts must hold at least n.
bool equalNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Start of the text count texts before the text that starts at off.
uint32_t backTexts(const TableView& v, uint32_t off, uint32_t count) {
  // For data "ab\0cd\0" with off 3 and count 1, p starts at 2 and steps back over 'b' and 'a' to
  // 0, the start of "ab". Stepping back from offset 0 fails.
  for (; count > 0; --count) {
    if (off == 0) return kNoOffset;
    uint32_t p = off - 1;  // the NUL of the previous text
    while (p > 0 && v.data[p - 1] != 0) --p;
    off = p;
  }
  return off;
}

// The header keeps one cursor, a text index and its offset, which locateText starts from.
void setCursor(uint8_t* hdr, uint32_t valid, uint32_t index, uint32_t off) {
  wr32(hdr + th::kCursorValid, valid);
  wr32(hdr + th::kCursorIndex, index);
  wr32(hdr + th::kCursorOffset, off);
}

// Appends the fields of [start, end) as one line: fields separated by tabs, no terminator.
void appendLine(const TableView& v, uint32_t start, uint32_t end, std::string* out) {
  // The last byte of the span, the final field's NUL, is left out, so "a\0b\0" gives "a\tb".
  for (uint32_t i = start; i + 1 < end; ++i) out->push_back(v.data[i] ? char(v.data[i]) : '\t');
}

bool rowLine(TableView& v, int32_t row, std::string* out) {
  uint32_t s = 0, e = 0;
  if (!rowSpan(v, row, &s, &e)) return false;
  appendLine(v, s, e, out);
  return true;
}

int32_t selectedRow(const TableView& v) {
  uint16_t sel = hdrSelection(v.hdr);
  // A selection at or past the row count means no row is selected.
  return sel < hdrRows(v.hdr) ? int32_t(sel) : -1;
}

}  // namespace

bool viewConsistent(const TableView& v) {
  if (!v.hdr || !v.data || v.used == 0) return false;
  uint32_t names = hdrNamesEnd(v.hdr), rows = hdrRowsEnd(v.hdr);
  // Because the data ends in a NUL, every memchr scan within used finds one.
  return names <= rows && rows <= v.used && v.data[v.used - 1] == 0;
}

uint32_t skipTexts(const TableView& v, uint32_t off, uint32_t count) {
  for (; count > 0; --count) {
    // A result may equal used, one past the last text. Running out before count texts gives
    // kNoOffset. For "ab\0cd\0" from 0, count 1 gives 3 and count 2 gives 6.
    if (off >= v.used) return kNoOffset;
    const void* nul = std::memchr(v.data + off, 0, v.used - off);
    if (!nul) return kNoOffset;
    off = uint32_t(static_cast<const uint8_t*>(nul) - v.data) + 1;
  }
  return off;
}

uint32_t textLengthAt(const TableView& v, uint32_t off) {
  if (off >= v.used) return kNoOffset;
  const void* nul = std::memchr(v.data + off, 0, v.used - off);
  // The length excludes the NUL.
  return nul ? uint32_t(static_cast<const uint8_t*>(nul) - (v.data + off)) : kNoOffset;
}

uint32_t locateText(TableView& v, uint32_t index) {
  uint8_t* h = v.hdr;
  uint32_t valid = rd32(h + th::kCursorValid);
  uint32_t cIndex = rd32(h + th::kCursorIndex), cOff = rd32(h + th::kCursorOffset);
  // A cursor must point at the start of a text inside the data to be worth following.
  if (valid && (cOff >= v.used || (cOff > 0 && v.data[cOff - 1] != 0))) valid = 0;
  uint32_t off;
  // The start is chosen by distance. With the cursor at text 10, index 12 skips 2 forward, index 7
  // steps 3 back, and index 4 skips 4 from offset 0.
  if (valid && index >= cIndex)
    off = skipTexts(v, cOff, index - cIndex);
  else if (valid && index > cIndex / 2)
    off = backTexts(v, cOff, cIndex - index);
  else
    off = skipTexts(v, 0, index);
  // A failed or out-of-range lookup clears the cursor; a hit moves the cursor to the located text.
  if (off == kNoOffset || off >= v.used) {
    setCursor(h, 0, 0, 0);
    return kNoOffset;
  }
  setCursor(h, 1, index, off);
  return off;
}

// Texts are laid out as cols column names, then rows times cols fields, then kTailTexts tail
// texts.
bool fieldIndex(const uint8_t* hdr, int32_t row, int32_t column, uint32_t* index) {
  uint32_t cols = hdrCols(hdr), rows = hdrRows(hdr);
  if (row == -1) {
    if (column >= 0) {
      if (uint32_t(column) >= cols) return false;
      *index = uint32_t(column);
      return true;
    }
    // Row -1 with a negative column picks a tail text; column -1 is the first, at textCount -
    // kTailTexts.
    if (column < -int32_t(kTailTexts)) return false;
    *index = uint32_t(textCount(cols, rows) - kTailTexts) + uint32_t(-column - 1);
    return true;
  }
  // Data fields follow the names: with 3 columns, row 0 column 2 is text (0 + 1) * 3 + 2 = 5.
  if (row < 0 || uint32_t(row) >= rows || column < 0 || uint32_t(column) >= cols) return false;
  *index = (uint32_t(row) + 1) * cols + uint32_t(column);
  return true;
}

bool rowSpan(TableView& v, int32_t row, uint32_t* start, uint32_t* end) {
  if (row == TABLE_ROW_NAMES) {
    *start = 0;
    *end = hdrNamesEnd(v.hdr);
    return true;
  }
  if (row == TABLE_ROW_TAIL) {
    *start = hdrRowsEnd(v.hdr);
    *end = v.used;
    return true;
  }
  uint32_t cols = hdrCols(v.hdr);
  if (row < 0 || uint32_t(row) >= hdrRows(v.hdr)) return false;
  // The end offset is one past the NUL of the row's last field.
  uint32_t s = locateText(v, (uint32_t(row) + 1) * cols);
  if (s == kNoOffset) return false;
  uint32_t e = skipTexts(v, s, cols);
  if (e == kNoOffset) return false;
  *start = s;
  *end = e;
  return true;
}

bool buildRow(const uint8_t* in, uint32_t length, uint32_t fields, std::string* out) {
  // The input must end in a NUL, so every memchr below finds one.
  if (!in || length == 0 || in[length - 1] != 0) return false;
  out->clear();
  uint32_t p = 0;
  for (uint32_t k = 0; k < fields; ++k) {
    // Exactly fields texts come out. Missing ones are empty and input past the last is ignored, so
    // "a\0b\0" with 3 fields gives "a\0b\0\0".
    if (p < length) {
      const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(in + p, 0, length - p));
      uint32_t len = uint32_t(nul - (in + p));
      if (len > kMaxText) return false;
      out->append(reinterpret_cast<const char*>(in + p), len);
      p += len + 1;
    }
    out->push_back('\0');
  }
  return true;
}

int32_t findInColumn(TableView& v, const char* text, int32_t length, int32_t startRow,
                     int32_t column, bool abbrev) {
  uint32_t cols = hdrCols(v.hdr), rows = hdrRows(v.hdr);
  if (!text || startRow < 0 || uint32_t(startRow) > rows || column < 0 || uint32_t(column) >= cols)
    return -1;
  size_t n = length < 0 ? std::strlen(text) : strnlen(text, size_t(length));
  // A startRow equal to the row count passes the bounds check but has no rows left to search.
  if (uint32_t(startRow) == rows) return -1;
  uint32_t off = locateText(v, (uint32_t(startRow) + 1) * cols + uint32_t(column));
  for (uint32_t r = uint32_t(startRow); r < rows && off != kNoOffset; ++r) {
    uint32_t len = textLengthAt(v, off);
    if (len == kNoOffset) return -1;
    // With abbrev the text only has to be a prefix of the field; otherwise the lengths must match.
    // Both compare without regard to case.
    bool lengthFits = abbrev ? len >= n : len == n;
    if (lengthFits && equalNoCase(reinterpret_cast<const char*>(v.data + off), text, n))
      return int32_t(r);
    // Skipping cols texts reaches the same column in the next row.
    off = skipTexts(v, off, cols);
  }
  return -1;
}

int32_t columnIndex(TableView& v, const char* name) {
  if (!name) return -1;
  size_t n = std::strlen(name);
  uint32_t off = 0, cols = hdrCols(v.hdr);
  // The names are the first cols texts, so the scan starts at offset 0.
  for (uint32_t c = 0; c < cols; ++c) {
    uint32_t len = textLengthAt(v, off);
    if (len == kNoOffset) return -1;
    if (len == n && equalNoCase(reinterpret_cast<const char*>(v.data + off), name, n)) return int32_t(c);
    off += len + 1;
  }
  return -1;
}

int32_t compareViews(TableView& a, TableView& b, int32_t startRow, uint32_t flags) {
  uint32_t cols = hdrCols(a.hdr), rowsA = hdrRows(a.hdr), rowsB = hdrRows(b.hdr);
  if (startRow < 0 || cols != hdrCols(b.hdr) || rowsA < uint32_t(startRow) || rowsB < uint32_t(startRow))
    return -1;
  uint32_t namesA = hdrNamesEnd(a.hdr), namesB = hdrNamesEnd(b.hdr);
  uint32_t tailA = a.used - hdrRowsEnd(a.hdr), tailB = b.used - hdrRowsEnd(b.hdr);
  // Tables that differ in columns, names or tail texts give -1.
  if (namesA != namesB || std::memcmp(a.data, b.data, namesA) != 0) return -1;
  if (tailA != tailB || std::memcmp(a.data + hdrRowsEnd(a.hdr), b.data + hdrRowsEnd(b.hdr), tailA) != 0)
    return -1;
  uint32_t skipA = 0, skipB = 0;
  if (flags & 1) {  // align the two tables at their ends
    // With 5 rows against 3, skipA is 2, so row r of the shorter table is compared with row r + 2
    // of the longer.
    if (rowsA > rowsB) skipA = rowsA - rowsB; else skipB = rowsB - rowsA;
  }
  uint32_t r = uint32_t(startRow);
  uint32_t offA = kNoOffset, offB = kNoOffset;
  while (r + skipA < rowsA && r + skipB < rowsB) {
    // Only the first row is located through the cursor; later rows follow from the previous row's
    // end offset.
    if (offA == kNoOffset) {
      offA = locateText(a, (r + skipA + 1) * cols);
      offB = locateText(b, (r + skipB + 1) * cols);
      if (offA == kNoOffset || offB == kNoOffset) return -1;
    }
    uint32_t endA = skipTexts(a, offA, cols), endB = skipTexts(b, offB, cols);
    if (endA == kNoOffset || endB == kNoOffset) return -1;
    if (endA - offA != endB - offB || std::memcmp(a.data + offA, b.data + offB, endA - offA) != 0) break;
    offA = endA;
    offB = endB;
    ++r;
  }
  // The result is the first unskipped row number at which the tables differ, or at which one of
  // them runs out.
  return int32_t(r);
}

bool clipboardText(TableView& v, uint32_t mode, std::string* out) {
  static const char kLineEnd[] = "\r\n";
  out->clear();
  uint32_t rows = hdrRows(v.hdr);
  int32_t sel = selectedRow(v);
  // Modes are 0 the names, 1 the selected row, 2 every row, 3 the names and the selected row, and
  // 4 the names and every row. Lines are joined by CR LF.
  switch (mode) {
    case 0:
      return rowLine(v, TABLE_ROW_NAMES, out);
    case 1:
      return sel >= 0 && rowLine(v, sel, out);
    case 2:
      // Mode 2 fails on an empty table.
      if (rows == 0) return false;
      for (uint32_t r = 0; r < rows; ++r) {
        if (r > 0) out->append(kLineEnd);
        if (!rowLine(v, int32_t(r), out)) return false;
      }
      return true;
    case 3:
      if (sel < 0 || !rowLine(v, TABLE_ROW_NAMES, out)) return false;
      out->append(kLineEnd);
      return rowLine(v, sel, out);
    case 4:
      if (!rowLine(v, TABLE_ROW_NAMES, out)) return false;
      out->append(kLineEnd);
      // Each row is followed by CR LF. With no rows the text is the names and one CR.
      for (uint32_t r = 0; r < rows; ++r) {
        if (!rowLine(v, int32_t(r), out)) return false;
        out->append(kLineEnd);
      }
      out->pop_back();  // the text ends in a carriage return
      return true;
    default:
      return false;
  }
}

bool parseClipboard(std::string_view text, ClipboardGrid* out) {
  *out = ClipboardGrid{};
  // Plain text ends at its first NUL; a NUL inside a field would split it in the table.
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t pos = 0;
  // A line ends at a CR, and an LF right after it is skipped. Text after the last CR is not read,
  // so text without a CR gives no lines and fails.
  for (size_t cr; (cr = text.find('\r', pos)) != std::string_view::npos;) {
    std::string_view line = text.substr(pos, cr - pos);
    std::vector<std::string_view> fields;
    // Fields are split on tabs: "a\t\tb" gives "a", "" and "b".
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    out->lines.push_back(std::move(fields));
    pos = cr + 1;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  // The column count comes from the first line and may be at most kClipboardMaxCols.
  if (out->lines.empty() || out->lines[0].size() > kClipboardMaxCols) return false;
  out->columns = uint32_t(out->lines[0].size());
  // Each column gets a "%Ns " item sized to its widest field, so lines "ab\tc" and "xyz" give "%3s
  // %1s ".
  for (uint32_t c = 0; c < out->columns; ++c) {
    size_t width = 0;
    for (const auto& line : out->lines)
      if (c < line.size()) width = std::max(width, line[c].size());
    out->widthFormat += "%" + std::to_string(width) + "s ";
  }
  return true;
}

// Missing fields become empty and extra ones are dropped; each field ends in a NUL.
std::string clipboardRow(const std::vector<std::string_view>& fields, uint32_t columns) {
  std::string row;
  for (uint32_t c = 0; c < columns; ++c) {
    if (c < fields.size()) row.append(fields[c]);
    row.push_back('\0');
  }
  return row;
}

}  // namespace quib
