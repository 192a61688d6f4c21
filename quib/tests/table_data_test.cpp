// Table data algorithms and the image parser, on plain buffers (no shared area involved).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dump_image.h"
#include "table_data.h"

namespace quib {
namespace {

using Row = std::vector<std::string>;

// A header and data buffer laid out as the library keeps them.
struct PlainTable {
  // The header starts zeroed, so every field not written below, including the cursor fields, stays
  // 0.
  std::vector<uint8_t> hdr = std::vector<uint8_t>(th::kSize, 0);
  std::vector<uint8_t> data;

  // Texts are stored NUL-terminated: the column names, then each row's fields in order, then the
  // tail texts. For sample(), the names take 10 bytes, so namesEnd is 10. The total field counts
  // the header bytes as well.
  PlainTable(const Row& names, const std::vector<Row>& rows, const Row& tail = Row(kTailTexts)) {
    auto put = [&](const Row& r) {
      for (const auto& f : r) data.insert(data.end(), f.c_str(), f.c_str() + f.size() + 1);
    };
    put(names);
    uint32_t namesEnd = uint32_t(data.size());
    for (const auto& r : rows) put(r);
    uint32_t rowsEnd = uint32_t(data.size());
    put(tail);
    wr16(&hdr[th::kMagic], th::kMagicValue);
    wr16(&hdr[th::kTotal], uint16_t(data.size() + th::kSize));
    wr16(&hdr[th::kRows], uint16_t(rows.size()));
    wr16(&hdr[th::kCols], uint16_t(names.size()));
    wr16(&hdr[th::kSelection], kNoSelection);
    wr32(&hdr[th::kNamesEnd], namesEnd);
    wr32(&hdr[th::kRowsEnd], rowsEnd);
  }
  TableView view() { return TableView{hdr.data(), data.data(), uint32_t(data.size())}; }
  void select(uint16_t row) { wr16(&hdr[th::kSelection], row); }
};

PlainTable sample() {
  // This gives 2 columns and 3 rows: names are texts 0 and 1, row fields are texts 2 to 7, and the
  // tail starts at text 8.
  return PlainTable({"Name", "Size"}, {{"Rose", "12"}, {"tulip", "7"}, {"Lily", ""}});
}

TEST(TableData, CursorLookupsMatchAScanFromTheStart) {
  PlainTable t({"a", "bb", "ccc"}, {{"1", "22", ""}, {"4444", "", "666666"}, {"x", "y", "z"}});
  TableView v = t.view();
  const uint32_t count = uint32_t(textCount(3, 3));
  std::vector<uint32_t> expected;
  // The expected offsets come from a plain scan from the start. The random order then makes
  // locateText's cursor move both forward and backward.
  for (uint32_t i = 0; i < count; ++i) expected.push_back(skipTexts(v, 0, i));
  std::mt19937 rng(7);
  for (int step = 0; step < 500; ++step) {
    uint32_t i = rng() % count;
    ASSERT_EQ(locateText(v, i), expected[i]) << "index " << i;
  }
  EXPECT_EQ(locateText(v, count), kNoOffset);
  // A stale cursor that doesn't point at a text start is not followed.
  wr32(&t.hdr[th::kCursorValid], 1);
  wr32(&t.hdr[th::kCursorIndex], 2);
  wr32(&t.hdr[th::kCursorOffset], 1);
  EXPECT_EQ(locateText(v, 5), expected[5]);
}

TEST(TableData, FieldIndexCoversNamesRowsAndTail) {
  PlainTable t = sample();
  // Row -1 holds the names, and on that row negative columns count tail texts from -1: -1 gives 8
  // and -5 gives 12, while -6 is beyond the five tail texts. A data field is 2 + row*2 + col, so
  // (2,1) gives 7. Row 3, column 2, row -2 and a negative column on a data row are all refused.
  struct Case { int32_t row, col; bool ok; uint32_t index; } cases[] = {
      {-1, 0, true, 0},  {-1, 1, true, 1},  {-1, 2, false, 0}, {0, 0, true, 2},  {2, 1, true, 7},
      {3, 0, false, 0},  {0, 2, false, 0},  {-1, -1, true, 8}, {-1, -5, true, 12}, {-1, -6, false, 0},
      {-2, 0, false, 0}, {0, -1, false, 0}};
  for (const Case& c : cases) {
    uint32_t index = 99;
    EXPECT_EQ(fieldIndex(t.hdr.data(), c.row, c.col, &index), c.ok) << c.row << "," << c.col;
    if (c.ok) {
      EXPECT_EQ(index, c.index) << c.row << "," << c.col;
    }
  }
}

TEST(TableData, BuildRowTakesFieldsUpToTheColumnCount) {
  // Missing fields are padded as empty ones ("a" with three fields becomes a\0\0\0), and fields
  // beyond the count are dropped. The input must end with a NUL, and an empty input is refused.
  struct Case { std::string in; uint32_t fields; bool ok; std::string out; } cases[] = {
      {std::string("a\0", 2), 3, true, std::string("a\0\0\0", 4)},
      {std::string("a\0b\0c\0d\0", 8), 2, true, std::string("a\0b\0", 4)},
      {std::string("\0", 1), 1, true, std::string("\0", 1)},
      {std::string("ab", 2), 2, false, ""},  // last byte must be a NUL
      {std::string(), 1, false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(buildRow(reinterpret_cast<const uint8_t*>(c.in.data()), uint32_t(c.in.size()), c.fields, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
  // A field of exactly kMaxText characters is accepted, while one character more is refused.
  std::string longest(kMaxText, 'x'), tooLong(kMaxText + 1, 'x');
  longest.push_back('\0');
  tooLong.push_back('\0');
  std::string out;
  EXPECT_TRUE(buildRow(reinterpret_cast<const uint8_t*>(longest.data()), uint32_t(longest.size()), 1, &out));
  EXPECT_FALSE(buildRow(reinterpret_cast<const uint8_t*>(tooLong.data()), uint32_t(tooLong.size()), 1, &out));
}

TEST(TableData, FindFieldAndAbbrevIgnoreCase) {
  PlainTable t = sample();
  TableView v = t.view();
  // Length -1 compares the whole text. Length 4 compares only "lily", which matches "Lily".
  // Abbreviation mode lets "TUL" match as a prefix. A miss returns -1.
  EXPECT_EQ(findInColumn(v, "TULIP", -1, 0, 0, false), 1);
  EXPECT_EQ(findInColumn(v, "tul", -1, 0, 0, false), -1);
  EXPECT_EQ(findInColumn(v, "TUL", -1, 0, 0, true), 1);
  EXPECT_EQ(findInColumn(v, "lily pad", 4, 0, 0, false), 2);  // only the first 4 characters
  EXPECT_EQ(findInColumn(v, "rose", -1, 1, 0, false), -1);    // from the start row on
  EXPECT_EQ(findInColumn(v, "", -1, 0, 1, false), 2);         // the empty field
  EXPECT_EQ(findInColumn(v, "rose", -1, 4, 0, false), -1);    // start above the row count
  EXPECT_EQ(findInColumn(v, "rose", -1, 0, 2, false), -1);    // no such column
  // Column names also need a full match, ignoring case: "Siz" finds nothing.
  EXPECT_EQ(columnIndex(v, "SIZE"), 1);
  EXPECT_EQ(columnIndex(v, "Siz"), -1);
}

TEST(TableData, CompareCountsEqualRowsFromTheStart) {
  PlainTable a = sample(), same = sample();
  PlainTable changed({"Name", "Size"}, {{"Rose", "12"}, {"tulip", "8"}, {"Lily", ""}});
  PlainTable longer({"Name", "Size"}, {{"Daisy", "1"}, {"Rose", "12"}, {"tulip", "7"}, {"Lily", ""}});
  PlainTable otherNames({"Name", "Width"}, {{"Rose", "12"}});
  PlainTable otherTail({"Name", "Size"}, {{"Rose", "12"}, {"tulip", "7"}, {"Lily", ""}}, {"%5s ", "", "", "", ""});
  TableView va = a.view(), vs = same.view(), vc = changed.view(), vl = longer.view();
  TableView vn = otherNames.view(), vt = otherTail.view();
  // Equal rows are counted from the start until the first difference: the tables differ at row 1,
  // so the count is 1. With the last argument set to 1, the extra leading row of `longer` is
  // skipped by aligning at the ends. Start row 4, different names or a different tail give -1.
  EXPECT_EQ(compareViews(va, vs, 0, 0), 3);
  EXPECT_EQ(compareViews(va, vc, 0, 0), 1);
  EXPECT_EQ(compareViews(va, vl, 0, 0), 0);
  EXPECT_EQ(compareViews(va, vl, 0, 1), 3);  // aligned at the ends
  EXPECT_EQ(compareViews(va, vs, 4, 0), -1);
  EXPECT_EQ(compareViews(va, vn, 0, 0), -1);
  EXPECT_EQ(compareViews(va, vt, 0, 0), -1);
}

TEST(TableData, ClipboardTextOfEachMode) {
  PlainTable t = sample();
  TableView v = t.view();
  std::string text;
  // Fields are joined by tabs and rows by CRLF. Modes 1 and 3 need a selection, mode 4 ends with a
  // lone CR, and mode 5 is refused.
  struct Case { uint32_t mode; int selection; bool ok; std::string text; } cases[] = {
      {0, -1, true, "Name\tSize"},
      {1, -1, false, ""},
      {1, 1, true, "tulip\t7"},
      {2, -1, true, "Rose\t12\r\ntulip\t7\r\nLily\t"},
      {3, -1, false, ""},
      {3, 0, true, "Name\tSize\r\nRose\t12"},
      {4, -1, true, "Name\tSize\r\nRose\t12\r\ntulip\t7\r\nLily\t\r"},
      {5, 0, false, ""},
  };
  for (const Case& c : cases) {
    t.select(c.selection < 0 ? kNoSelection : uint16_t(c.selection));
    EXPECT_EQ(clipboardText(v, c.mode, &text), c.ok) << "mode " << c.mode;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << "mode " << c.mode;
    }
  }
  PlainTable empty({"A"}, {});
  TableView ve = empty.view();
  // A table without rows has no text for mode 2. Mode 4 still yields the names and the closing CR.
  EXPECT_FALSE(clipboardText(ve, 2, &text));
  ASSERT_TRUE(clipboardText(ve, 4, &text));
  EXPECT_EQ(text, "A\r");
}

TEST(TableData, ClipboardImportSplitsLinesAndMeasuresWidths) {
  ClipboardGrid g;
  // The number of columns is the largest number of fields on a line. Each column's width is its
  // longest field: "Rose petal" gives 10 and "Size" gives 4.
  ASSERT_TRUE(parseClipboard("Name\tSize\r\nRose petal\t12\r\ntulip\t7\rLily\r\ntrailing", &g));
  ASSERT_EQ(g.columns, 2u);
  ASSERT_EQ(g.lines.size(), 4u);  // a lone CR ends a line too; text after the last CR is dropped
  EXPECT_EQ(g.lines[3][0], "Lily");
  EXPECT_EQ(g.lines[3].size(), 1u);
  EXPECT_EQ(g.widthFormat, "%10s %4s ");
  // clipboardRow pads a short line with empty fields and drops fields past the column count.
  EXPECT_EQ(clipboardRow(g.lines[3], 2), std::string("Lily\0\0", 6));
  EXPECT_EQ(clipboardRow({"a", "b", "c"}, 2), std::string("a\0b\0", 4));

  EXPECT_FALSE(parseClipboard("no line end", &g));
  // Eleven columns are refused, while ten are accepted.
  EXPECT_FALSE(parseClipboard("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\r\n", &g));
  EXPECT_TRUE(parseClipboard("1\t2\t3\t4\t5\t6\t7\t8\t9\t10\r\n", &g));
  EXPECT_EQ(g.columns, 10u);
  // A field far longer than any fixed buffer is measured whole.
  ASSERT_TRUE(parseClipboard("H\r\n" + std::string(300, 'w') + "\r\n", &g));
  EXPECT_EQ(g.widthFormat, "%300s ");
}

// ---- Images ----

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  // Each int is truncated to its low byte.
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

TEST(DumpImage, ParsesTheNumericExampleAndRefusesAnyChangedByte) {
  std::vector<uint8_t> image = bytes({0x00, 0x15, 0xCE, 0x00, 0x00, 0x69, 0x00, 0x01, 0x4E, 0x00, 0x0A,
                                      0x00, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01});
  std::vector<ImageEntry> entries;
  ASSERT_TRUE(parseImage(image.data(), image.size(), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, "N");
  EXPECT_EQ(entries[0].type, QUIB_TYPE_NUMERIC);
  EXPECT_EQ(entries[0].value, 1u);
  // Toggling bit 0x40 of any single byte must make the image fail, as must cutting off the last
  // byte.
  for (size_t i = 0; i < image.size(); ++i) {
    std::vector<uint8_t> damaged = image;
    damaged[i] ^= 0x40;
    EXPECT_FALSE(parseImage(damaged.data(), damaged.size(), &entries)) << "byte " << i;
  }
  EXPECT_FALSE(parseImage(image.data(), image.size() - 1, &entries));
}

// Builds an image around raw entry bytes, with a correct header.
std::vector<uint8_t> imageOf(const std::vector<uint8_t>& entries) {
  // Sized once and filled by copy: growing a 6-byte vector by insert trips a false
  // array-bounds warning of g++ 12 at -O2.
  std::vector<uint8_t> image(dump::kHeaderSize + entries.size(), 0);
  std::copy(entries.begin(), entries.end(), image.begin() + dump::kHeaderSize);
  finishImage(&image);
  return image;
}

TEST(DumpImage, RefusesStructurallyDamagedEntries) {
  struct Case { const char* what; std::vector<uint8_t> entries; bool ok; } cases[] = {
      {"string", bytes({0, 1, 'S', 0, 8, 0, 6, 0, 0, 0, 8, 'h', 'i'}), true},
      {"record length field differs", bytes({0, 1, 'S', 0, 8, 0, 6, 0, 0, 0, 9, 'h', 'i'}), false},
      {"record runs past the end", bytes({0, 1, 'S', 0, 9, 0, 6, 0, 0, 0, 9, 'h', 'i'}), false},
      {"record shorter than its header", bytes({0, 1, 'S', 0, 4, 0, 6, 0, 0}), false},
      {"tag runs past the end", bytes({0, 9, 'S'}), false},
      {"tag longer than 255", [] { std::vector<uint8_t> v = bytes({1, 0}); v.resize(2 + 256 + 10, 'a');
         v[258] = 0; v[259] = 6; v[260] = 0; v[261] = 6; v[262] = 0; v[263] = 0; v[264] = 0; v[265] = 6; return v; }(), false},
      {"type 0", bytes({0, 1, 'S', 0, 7, 0, 0, 0, 0, 0, 7, 'x'}), false},
      {"type 8", bytes({0, 1, 'S', 0, 7, 0, 8, 0, 0, 0, 7, 'x'}), false},
      {"numeric of 3 bytes", bytes({0, 1, 'N', 0, 9, 0, 5, 0, 0, 0, 9, 0, 0, 1}), false},
      {"half an entry", bytes({0}), false},
      {"nested, empty", bytes({0, 1, 'C', 0, 20, 0, 3, 0, 0, 0, 20, 0x10, 0x10, 0xCE, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0xA6}), true},
      {"nested, header cut", bytes({0, 1, 'C', 0, 16, 0, 3, 0, 0, 0, 16, 0x10, 0x10, 0xCE, 0, 0, 1, 0, 0}), false},
  };
  for (const Case& c : cases) {
    // The header is always completed by imageOf, so each case passes or fails on its entry bytes
    // alone.
    std::vector<uint8_t> image = imageOf(c.entries);
    std::vector<ImageEntry> entries;
    EXPECT_EQ(parseImage(image.data(), image.size(), &entries), c.ok) << c.what;
  }
}

// A table image: header words, then the texts.
std::vector<uint8_t> tableImage(uint16_t rows, uint16_t cols, const std::string& texts, int sizeAdjust = 0) {
  // Six header words are written as big-endian 16-bit values, 12 bytes in all. The size word is 12
  // plus the length of the texts plus sizeAdjust.
  std::vector<uint8_t> w;
  for (uint32_t word : {0x1212u, uint32_t(12 + texts.size() + sizeAdjust), 3u, uint32_t(rows), uint32_t(cols), 0xFFFFu})
    svx::AppendBe16(w, word);
  w.insert(w.end(), texts.begin(), texts.end());
  return w;
}

TEST(DumpImage, TableImageMustHoldExactlyTheAnnouncedTexts) {
  const std::string oneRow("A\0B\0a\0b\0\0\0\0\0\0", 13);  // 2 names, 1 row, 5 tail texts
  TableImage t;
  std::vector<uint8_t> good = tableImage(1, 2, oneRow);
  ASSERT_TRUE(parseTableImage(good.data(), good.size(), &t));
  EXPECT_EQ(t.rows, 1);
  EXPECT_EQ(t.columns, 2);
  EXPECT_EQ(t.dataLength, 13u);
  struct Case { const char* what; std::vector<uint8_t> image; } bad[] = {
      {"short of texts", tableImage(2, 2, oneRow)},
      {"texts beyond the count", tableImage(0, 2, oneRow)},
      {"size field differs", tableImage(1, 2, oneRow, 1)},
      {"no columns", tableImage(1, 0, oneRow)},
      {"last text unterminated", tableImage(1, 2, oneRow.substr(0, 12) + "x")},
      {"header only", tableImage(0, 1, "")},
  };
  for (const Case& c : bad) EXPECT_FALSE(parseTableImage(c.image.data(), c.image.size(), &t)) << c.what;
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 0x13;
  EXPECT_FALSE(parseTableImage(wrongMagic.data(), wrongMagic.size(), &t));
}

TEST(DumpImage, HexTextIsLowNibbleFirst) {
  std::vector<uint8_t> in = bytes({0x3C, 0x00, 0xFF, 0xA5});
  // Each byte is written low nibble first: 0x3C becomes "C3" and 0xA5 becomes "5A". fromHex
  // accepts lower case and refuses a non-hex character such as G.
  EXPECT_EQ(toHex(in.data(), in.size()), "C300FF5A");
  std::vector<uint8_t> out;
  ASSERT_TRUE(fromHex("c300ff5a", 8, &out));
  EXPECT_EQ(out, in);
  EXPECT_FALSE(fromHex("C300FG5A", 8, &out));
}

}  // namespace
}  // namespace quib
