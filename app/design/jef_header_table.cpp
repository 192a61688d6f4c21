// The JEF header as a table of fields for the design properties dialog ("HdrTable").
#include <string>

#include "plat/bytes.h"
#include "design/design_info.h"

namespace {

constexpr uint32_t kClipboardAllRows = 2;
// The title is 16 bytes at offset 8 and need not end in a zero byte, so it is cut at the first
// zero or kept whole; the hoop code is the 32-bit field at 32.
constexpr size_t kJefTitle = 8, kJefTitleLen = 16;
constexpr size_t kJefHoop = 32;

struct Field {
  size_t offset;
  const char* name;
};

// The 32-bit fields in file order (the title and the hoop are shown on their own).
const Field kBefore[] = {{0, "StitchOffset"}, {4, "Unknown 10?"}};
// Both groups, like kBefore, are signed 32-bit little-endian fields; the extents run from 36 to
// 112 in steps of 4.
const Field kCounts[] = {{24, "nColors"}, {28, "nStitches"}};
const Field kExtents[] = {
    {36, "x0"},      {40, "y0"},       {44, "x1"},      {48, "y1"},
    {52, "550-x0"},  {56, "550-y0"},   {60, "550-x1"},  {64, "550-y1"},
    {68, "250-x0"},  {72, "250-y0"},   {76, "250-x1"},  {80, "250-y1"},
    {84, "700-x0"},  {88, "1000-y0"},  {92, "700-x1"},  {96, "1000-y1"},
    {100, "700-x0"}, {104, "1000-y0"}, {108, "700-x1"}, {112, "1800-y1"},
};

// Codes 0 to 2 get their own labels; every other value, 3 included, gets the last, hedged label.
const char* hoopText(uint32_t hoop) {
  switch (hoop) {
    case 0: return "0 = A = 110*110";
    case 1: return "1 = C = 50*50";
    case 2: return "2 = B = 140*200";
    default: return "? = 140*280?";
  }
}

// The quib value is stored under the same name as the row, as a number when numeric is set and as
// the row's text otherwise; if the row cannot be appended, nothing is stored.
void addRow(HQUIB h, HTABLE t, const char* name, const std::string& value, bool numeric, int32_t number) {
  if (tableAddRow(t, TABLE_ROW_APPEND) == 0) return;
  int32_t r = tableRowCount(t) - 1;
  tableSetItem(t, r, 0, name);
  tableSetItem(t, r, 1, value.c_str());
  if (numeric) quibSetNumeric(h, name, number);
  else quibSetString(h, name, value.c_str());
}

template <size_t N>
void addNumbers(HQUIB h, HTABLE t, svx::ByteView f, const Field (&fields)[N]) {
  for (const Field& fd : fields) {
    uint32_t v = 0;
    // Stops at the first field the image is too short to hold, so a truncated header lists the
    // fields up to that point; each later group makes its own bounds checks.
    if (!f.u32le(fd.offset, &v)) return;
    // Read as signed, so a -1 written for a hoop the design does not fit shows as -1 and not
    // 4294967295.
    addRow(h, t, fd.name, std::to_string(int32_t(v)), true, int32_t(v));
  }
}

}  // namespace

// Rows are added in file order: kBefore, title, counts, hoop, extents. The table is given to the
// quib and copied to the clipboard before it is destroyed here.
extern "C" void FillJefHeaderTable(HQUIB h, const uint8_t* image, uint32_t size) {
  HTABLE t = tableCreate(2, 0);
  if (!t) return;
  tableAddRow(t, TABLE_ROW_NAMES);
  tableSetItem(t, TABLE_ROW_NAMES, 0, "Field");
  tableSetItem(t, TABLE_ROW_NAMES, 1, "Value");
  svx::ByteView f{image, size};
  addNumbers(h, t, f, kBefore);
  if (f.has(kJefTitle, kJefTitleLen)) {
    std::string title(reinterpret_cast<const char*>(image + kJefTitle), kJefTitleLen);
    // For "AB" followed by zeros this leaves "AB"; a leading zero leaves it empty and no Title row
    // is added.
    title.resize(title.find('\0') == std::string::npos ? title.size() : title.find('\0'));
    if (!title.empty()) addRow(h, t, "Title", title, false, 0);
  }
  addNumbers(h, t, f, kCounts);
  uint32_t hoop = 0;
  if (f.u32le(kJefHoop, &hoop)) addRow(h, t, "Hoop", hoopText(hoop), false, 0);
  addNumbers(h, t, f, kExtents);
  quibSetTable(h, "HdrTable", t);
  tableDataToClipboard(t, kClipboardAllRows);
  tableDestroy(t);
}
