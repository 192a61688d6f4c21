// The PES header as a table of fields for the design properties dialog ("HdrTable").
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/bytes.h"
#include "design/design_info.h"
#include "design/pes_format.h"

namespace {

using svx::ByteView;

// Passed to tableDataToClipboard so that the whole table is copied.
constexpr uint32_t kClipboardAllRows = 2;

// Walks the version header, adding a row and an item for every field shown.
struct HeaderWalk {
  // Every field shown is also stored on this handle under its field name.
  HQUIB h;
  HTABLE t;
  ByteView f;
  // Read cursor into f; every reader advances it past what it consumed.
  size_t pos;
  // Once a read runs past the data this turns false and every later reader does nothing, so the
  // table ends at the first field that does not fit.
  bool ok = true;

  // When tableAddRow returns 0 nothing is added; otherwise the new row is the last one, at row
  // count less one.
  void row(const char* name, const std::string& value) {
    if (tableAddRow(t, TABLE_ROW_APPEND) == 0) return;
    int32_t r = tableRowCount(t) - 1;
    tableSetItem(t, r, 0, name);
    tableSetItem(t, r, 1, value.c_str());
  }
  bool u16(uint32_t* v) {
    // Clears ok and returns false in one step.
    if (!ok || !f.u16le(pos, v)) return ok = false;
    pos += 2;
    return true;
  }
  void number(const char* name) {
    uint32_t v;
    if (!u16(&v)) return;
    // The value is shown signed, so 0xFFFE appears as -2.
    row(name, std::to_string(int32_t(int16_t(v))));
    quibSetNumeric(h, name, int16_t(v));
  }
  void colour(const char* name) {
    uint32_t v;
    if (!u16(&v)) return;
    row(name, std::to_string(v));
    quibSetNumeric(h, name, int32_t(v));
  }
  void choice(const char* name, const char* yes, const char* no) {
    uint32_t v;
    if (!u16(&v)) return;
    // Any nonzero value gives the yes text.
    row(name, v ? yes : no);
    quibSetString(h, name, v ? yes : no);
  }
  void flag(const char* name) { choice(name, "Yes", "No"); }
  void skip(size_t n) {
    // On failure pos stays where it was.
    if (!ok || !f.has(pos, n)) ok = false;
    else pos += n;
  }
  bool readString(std::string* s) {
    uint32_t len = 0;
    if (!ok || !f.u8(pos, &len) || !f.has(pos + 1, len)) return ok = false;
    s->assign(reinterpret_cast<const char*>(f.data + pos + 1), len);
    pos += 1 + len;
    return true;
  }
  void string(const char* name) {
    std::string s;
    // An empty string still consumes its length byte but adds no row.
    if (!readString(&s) || s.empty()) return;
    row(name, s);
    quibSetString(h, name, s.c_str());
  }
  // A point-list block: count, then per entry n and n times (m, m x 4 bytes). Gives the count.
  uint32_t pointList() {
    uint32_t count = 0;
    if (!u16(&count)) return 0;
    for (uint32_t i = 0; i < count && ok; ++i) {
      uint32_t n = 0;
      if (!u16(&n)) break;
      for (uint32_t j = 0; j < n && ok; ++j) {
        uint32_t m = 0;
        if (u16(&m)) skip(size_t(m) * 4);
      }
    }
    return count;
  }
  void shownCount(const char* name, uint32_t v) {
    // Skipped after a failed walk, so a count is only shown when the whole block was read.
    if (!ok) return;
    row(name, std::to_string(v));
    quibSetNumeric(h, name, int32_t(v));
  }
};

void viewFields(HeaderWalk& w) {
  w.colour("BackGroundColor");
  w.colour("PageColor");
  w.flag("ShowGrid");
  w.flag("WithAxes");
  w.flag("SnapToGrid");
  w.number("GridInterval");
  w.choice("SewingArea", "Existing Design Area", "Design Page Area");
}

void hoopFields(HeaderWalk& w) {
  w.number("HoopWidth");
  w.number("HoopHeight");
  w.flag("PEC_Rotated");
}

void stringHeader(HeaderWalk& w, int version) {
  w.number("nDesigns");
  // Skipping these two bytes after nDesigns at 12 puts pos at the strings' start, 16.
  w.skip(2);
  // Version 60 reads seven strings and uses String1 and String2; the other string versions stop
  // after Comment.
  static const char* const kNames[] = {"DesignName", "Category", "Author", "Keywords", "Comment", "String1", "String2"};
  int n = svx::PesHeaderStringCount(version);
  for (int i = 0; i < n; ++i) w.string(kNames[i]);
  w.choice("ThreadColorArrangement", "Sorted", "Basic");
  hoopFields(w);
  if (version == 60) {
    w.number("DesignWidth");
    w.number("DesignHeight");
    w.number("HoopWidth");
    w.number("HoopHeight");
    w.number("Overlap");
  }
  viewFields(w);
  if (version == 40) return;  // its point and string lists are not shown
  w.number("CatOption");
  w.string("DesignBitmap");
  // Six 32-bit little-endian values are copied bit for bit into floats and shown with eight
  // significant digits.
  for (int i = 0; i < 6; ++i) {
    uint32_t bits = 0;
    if (!w.ok || !w.f.u32le(w.pos, &bits)) { w.ok = false; return; }
    w.pos += 4;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    char name[16], text[32];
    std::snprintf(name, sizeof name, "float%d", i);
    std::snprintf(text, sizeof text, "%.8g", double(value));
    w.row(name, text);
    quibSetString(w.h, name, text);
  }
  w.shownCount("#ManualPunch", w.pointList());
  w.shownCount("#MotifMotif", w.pointList());
  w.number("Reserved");
  uint32_t colours = 0;
  // Read without a row so that the count can drive the colour loop; if it is missing, the walk
  // ends.
  if (!w.u16(&colours)) return;
  w.shownCount("#Colors", colours);
  for (uint32_t i = 0; i < colours && w.ok; ++i) {
    char tag[24];
    std::snprintf(tag, sizeof tag, "clr%u", i);
    w.string(tag);
    w.skip(3 + 5);  // red, green, blue, then five bytes not read
    std::snprintf(tag, sizeof tag, "BBDclr%u", i);
    w.string(tag);
    std::snprintf(tag, sizeof tag, "clrset%u", i);
    w.string(tag);
    std::snprintf(tag, sizeof tag, "s_s_%u", i);
    w.string(tag);
  }
}

}  // namespace

// A two-column table with a names row is filled by version, stored on h as "HdrTable", copied to
// the clipboard, and then destroyed. Versions this code does not know leave only the names row.
extern "C" void FillPesHeaderTable(HQUIB h, const uint8_t* image, uint32_t size) {
  HTABLE t = tableCreate(2, 0);
  if (!t) return;
  tableAddRow(t, TABLE_ROW_NAMES);
  tableSetItem(t, TABLE_ROW_NAMES, 0, "Field");
  tableSetItem(t, TABLE_ROW_NAMES, 1, "Value");
  HeaderWalk w{h, t, ByteView{image, size}, svx::kPesHeaderStart};
  const int v = svx::PesVersion(w.f);
  if (v == 1) {
    // For version 1 only SewingArea at 14 is shown; the hoop indicator at 12 is passed over.
    w.pos = svx::kPes0001SewingArea;
    w.choice("SewingArea", "Existing Design Area", "Design Page Area");
  } else if (v == 20) {
    hoopFields(w);
    viewFields(w);
  } else if (v == 25 || v == 30) {
    // Versions 25 and 30 are laid out like the string versions, but with no strings or list
    // blocks.
    w.number("nDesigns");
    w.skip(2);
    hoopFields(w);
    viewFields(w);
  } else if (svx::PesHeaderStringCount(v) > 0) {
    stringHeader(w, v);
  }
  quibSetTable(h, "HdrTable", t);
  tableDataToClipboard(t, kClipboardAllRows);
  tableDestroy(t);
}
