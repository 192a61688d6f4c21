// The byte-stream form: dump images, hex text, loading, table images and the
// initialisation-file form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "plat/plat.h"
#include "quib.h"
#include "table_readers.h"

using namespace quibtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a byte vector from int literals, keeping the low eight bits of each value.
Bytes bytes(std::initializer_list<int> list) {
  Bytes v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

// Reads a string item through a 256-byte buffer; the result is cut at the first NUL, so an absent
// tag or a copy failure shows up as whatever quibGetString left there.
std::string str(HQUIB h, const char* tag) {
  char buf[256];
  quibGetString(h, tag, buf, sizeof buf);
  return buf;
}

// Fixes the length and checksum of an image after a test changed it on purpose.
void reseal(Bytes& image) {
  // The sum starts at offset 6 because the first six bytes are the header itself, as the six-byte
  // empty image below shows; the length goes into the first word and the sum into the word at
  // offset 4.
  uint32_t sum = 0;
  for (size_t i = 6; i < image.size(); ++i) sum += image[i];
  svx::StoreBe16(image.data(), uint32_t(image.size()));
  svx::StoreBe16(image.data() + 4, sum);
}

const Bytes kNumericImage = bytes({0x00, 0x15, 0xCE, 0x00, 0x00, 0x69, 0x00, 0x01, 0x4E, 0x00, 0x0A,
                                   0x00, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01});

// Checks the exact bytes of an empty and a one-item image, and the size-query and refusal rules
// shared by the binary and hex dump calls.
TEST(Dump, EmptyAndNumericImagesAreExact) {
  quib::Collection h(quibOpen("dump"));
  EXPECT_EQ(dumpOf(h), bytes({0x00, 0x06, 0xCE, 0x00, 0x00, 0x00}));
  quibSetNumeric(h, "N", 1);
  // A null buffer with capacity 0 is a size query: the one numeric item gives a 21-byte image.
  EXPECT_EQ(quibDumpItems(h, nullptr, 0), 21u);
  EXPECT_EQ(dumpOf(h), kNumericImage);
  uint8_t small[20];
  // A 20-byte buffer is one byte short of the 21 needed, so nothing is written and 0 is returned
  // rather than a partial image.
  EXPECT_EQ(quibDumpItems(h, small, sizeof small), 0u);
  // A null buffer with a nonzero capacity is refused, not treated as a size query.
  EXPECT_EQ(quibDumpItems(h, nullptr, 21), 0u);
  // 0x4000 is outside the handle range 0x4001 to 0x40FE that quibOpen hands out, so it counts as a
  // bad handle.
  EXPECT_EQ(quibDumpItems(0x4000, nullptr, 0), 0u);

  // The hex form takes two characters per byte, 21 bytes giving 42, and the count includes no
  // terminator.
  EXPECT_EQ(quibDumpItemsHex(h, nullptr, 0), 42u);
  // The 43rd byte stays zero and supplies the NUL that EXPECT_STREQ needs, since a capacity of 42
  // is accepted.
  char hex[43] = {};
  EXPECT_EQ(quibDumpItemsHex(h, hex, 41), 0u);
  ASSERT_EQ(quibDumpItemsHex(h, hex, 42), 42u);
  EXPECT_STREQ(hex, "0051EC0000960010E400A00050000000A000000010");
}

// Loading merges into the target: "n" is replaced by the loaded "N" because tags ignore case,
// while "Other" stays, leaving two items.
TEST(Dump, LoadReplacesEqualTagsAndKeepsTheRest) {
  quib::Collection h(quibOpen("load"));
  quibSetString(h, "n", "text");
  quibSetString(h, "Other", "kept");
  ASSERT_EQ(quibLoadItems(h, kNumericImage.data(), uint32_t(kNumericImage.size())), 1);
  EXPECT_EQ(quibGetType(h, "N"), uint32_t(QUIB_TYPE_NUMERIC));
  EXPECT_EQ(quibGetNumeric(h, "N"), 1);
  EXPECT_EQ(str(h, "Other"), "kept");
  EXPECT_EQ(quibItemCount(h), 2u);

  quib::Collection hex(quibOpen("hex"));
  const char* text = "0051ec0000960010e400a00050000000a000000010";
  ASSERT_EQ(quibLoadItemsHex(hex, text, uint32_t(std::strlen(text))), 1);
  EXPECT_EQ(quibGetNumeric(hex, "N"), 1);
  // A non-hex character ('G' in the last place) makes the whole hex text refused.
  EXPECT_EQ(quibLoadItemsHex(hex, "0051EC0000960010E400A00050000000A00000001G", 42), 0);
  // Three characters cannot form whole bytes and are refused.
  EXPECT_EQ(quibLoadItemsHex(hex, "006", 3), 0);
  EXPECT_EQ(quibLoadItems(0x4000, kNumericImage.data(), 21), 0);
  // Five bytes are fewer than the six-byte header, so the image is refused.
  EXPECT_EQ(quibLoadItems(hex, kNumericImage.data(), 5), 0);
  EXPECT_EQ(quibLoadItems(hex, kNumericImage.data(), 20), 0);  // first word differs from the length
}

TEST(Dump, ADamagedImageSetsNothing) {
  quib::Collection h(quibOpen("damaged"));
  quibSetNumeric(h, "N", 5);
  Bytes before = dumpOf(h);
  // Flipping any single bit after the header must make the load fail; the comparison with before
  // further down shows none of these attempts changed h.
  for (size_t i = 6; i < kNumericImage.size(); ++i) {
    Bytes changed = kNumericImage;
    changed[i] ^= 0x01;
    EXPECT_EQ(quibLoadItems(h, changed.data(), uint32_t(changed.size())), 0) << "byte " << i;
  }
  // Structure damaged with the checksum made right again: still refused whole.
  quib::Collection src(quibOpen("src"));
  quibSetString(src, "A", "first");
  // A second collection holding a string and a one-row table gives an image whose inner structure
  // can be damaged precisely.
  quib::Table t(tableCreate(2, 0));
  setRow(t, TABLE_ROW_APPEND, {"x", "y"});
  quibSetTable(src, "T", t);
  Bytes image = dumpOf(src);
  Bytes shortTexts = image;
  const size_t tableHeaderAt = image.size() - 11 - 12;  // 11 data bytes behind a 12-byte header
  shortTexts[tableHeaderAt + 7] += 1;                    // the table announces one more row
  reseal(shortTexts);
  EXPECT_EQ(quibLoadItems(h, shortTexts.data(), uint32_t(shortTexts.size())), 0);
  Bytes badType = image;
  // The offset skips the six-byte image header, the two-byte tag length, the one-character tag "A"
  // and two more bytes.
  badType[6 + 2 + 1 + 2 + 1] = 9;  // type of the first item
  reseal(badType);
  EXPECT_EQ(quibLoadItems(h, badType.data(), uint32_t(badType.size())), 0);
  // None of the refused loads left any trace in h, so damage is detected before anything is set.
  EXPECT_EQ(dumpOf(h), before);
  // The unchanged image still loads, which shows the refusals came from the single changes.
  EXPECT_EQ(quibLoadItems(h, image.data(), uint32_t(image.size())), 1);
  EXPECT_EQ(str(h, "A"), "first");
}

// Builds one image holding every item type, including a table with names, a format field and a
// selection and two levels of nested collections, and checks each part after reloading.
TEST(Dump, EveryItemTypeRoundTrips) {
  quib::Collection src(quibOpen("all"));
  // The length of 5 keeps the embedded NUL and the two bytes after it.
  quibSetItem(src, "Raw", "ab\0cd", 5);
  quibSetString(src, "Text", "hello");
  quibSetNumeric(src, "Num", -42);
  quibSetTime(src, "When", 1700000000u);
  quibSetTPXDATE(src, "Date", "20240102");
  quib::Table t(tableCreate(2, 9));
  setRow(t, TABLE_ROW_NAMES, {"Name", "Size"});
  setRow(t, TABLE_ROW_APPEND, {"Rose", "12"});
  // Row -1, column -1 addresses a field of the table as a whole; it is read back unchanged after
  // the round trip.
  tableSetField(t, -1, -1, "%4s %4s ");
  tableSetSelection(t, 0);
  quibSetTable(src, "Table", t);
  quib::Collection inner(quibOpen("inner"));
  quibSetString(inner, "Deep", "value");
  quibSetTable(inner, "InnerTable", t);
  quib::Collection middle(quibOpen("middle"));
  // inner goes into middle and middle into src, giving three levels of nesting in one image.
  quibSetQuib(middle, "Inner", inner);
  quibSetNumeric(middle, "Level", 2);
  quibSetQuib(src, "Middle", middle);

  Bytes image = dumpOf(src);
  ASSERT_FALSE(image.empty());
  quib::Collection dst(quibOpen("copy"));
  ASSERT_EQ(quibLoadItems(dst, image.data(), uint32_t(image.size())), 1);
  // Same layout; only the stamps in the nested collection headers differ.
  EXPECT_EQ(dumpOf(dst).size(), image.size());
  char raw[8] = {};
  EXPECT_EQ(quibGetItem(dst, "Raw", raw, sizeof raw), 5u);
  EXPECT_EQ(std::memcmp(raw, "ab\0cd", 5), 0);
  EXPECT_EQ(quibGetNumeric(dst, "Num"), -42);
  uint32_t when = 0;
  EXPECT_EQ(quibGetTime(dst, "When", &when), 1);
  EXPECT_EQ(when, 1700000000u);
  EXPECT_EQ(quibTableGetSelection(dst, "Table"), 0);
  char buf[32];
  quibTableGetField(dst, "Table", 0, 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "Rose");
  // The table type 9 given at creation must survive the image as well as the rows.
  quib::Table loaded(quibGetTable(dst, "Table"));
  EXPECT_EQ(tableGetType(loaded), 9);
  EXPECT_EQ(fieldOf(loaded, -1, -1), "%4s %4s ");
  quib::Collection m(quibGetQuib(dst, "Middle"));
  EXPECT_EQ(quibGetNumeric(m, "Level"), 2);
  quib::Collection i(quibGetQuib(m, "Inner"));
  EXPECT_EQ(str(i, "Deep"), "value");
  EXPECT_EQ(quibTableRowCount(i, "InnerTable"), 1);
}

// One table with a 40000-character field gives an image over 40000 bytes; a second copy pushes the
// dump past its size limit, so both the binary and the hex size queries return 0.
TEST(Dump, ImagesLongerThanTheLimitAreNotMade) {
  quib::Collection h(quibOpen("big"));
  quib::Table t(tableCreate(1, 0));
  tableSetField(t, -1, -1, std::string(40000, 'b').c_str());
  quibSetTable(h, "One", t);
  EXPECT_GT(quibDumpItems(h, nullptr, 0), 40000u);
  quibSetTable(h, "Two", t);  // both fit the collection; their image doesn't
  EXPECT_EQ(quibDumpItems(h, nullptr, 0), 0u);
  EXPECT_EQ(quibDumpItemsHex(h, nullptr, 0), 0u);
}

// ---- Table images ----

Bytes oneItemTableImage(HTABLE t) {
  // Wraps the table as the only item, tagged "Tbl", of a fresh collection and returns that
  // collection's dump, which tableLoad accepts directly.
  quib::Collection h(quibOpen("one"));
  quibSetTable(h, "Tbl", t);
  return dumpOf(h);
}

TEST(TableLoad, CopiesOrUsesTheImageInPlace) {
  quib::Table t(tableCreate(2, 4));
  setRow(t, TABLE_ROW_NAMES, {"Name", "Size"});
  setRow(t, TABLE_ROW_APPEND, {"Rose", "12"});
  Bytes image = oneItemTableImage(t);
  const size_t roseAt = image.size() - 5 - 8;  // "Rose" in the first row, before the tail

  // Mode 0 always copies; tableCompare returning 1 shows the loaded table equals the original,
  // type 4 included.
  quib::Table copied(tableLoad(image.data(), uint32_t(image.size()), 0, 0, 0));
  ASSERT_NE(copied.h, 0u);
  EXPECT_EQ(tableGetType(copied), 4);
  EXPECT_EQ(tableCompare(copied, t, 0, 0), 1);

  // Mode 1 with an image in the shared area: the table reads the image until it changes.
  auto* shared = static_cast<uint8_t*>(quibAlloc(uint32_t(image.size())));
  ASSERT_NE(shared, nullptr);
  std::memcpy(shared, image.data(), image.size());
  quib::Table inPlace(tableLoad(shared, uint32_t(image.size()), 1, 0, 0));
  ASSERT_NE(inPlace.h, 0u);
  // Patching the shared bytes after loading shows through the table, proving no copy was made.
  shared[roseAt] = 'N';
  EXPECT_EQ(fieldOf(inPlace, 0, 0), "Nose");
  quib::Table sibling(tableCopy(inPlace, 0));
  // The first change makes inPlace take a copy of its own, so later edits to the shared bytes no
  // longer reach it.
  ASSERT_EQ(tableSetField(inPlace, 0, 1, "13"), 1);  // the first change copies
  shared[roseAt] = 'H';
  EXPECT_EQ(fieldOf(inPlace, 0, 0), "Nose");
  EXPECT_EQ(fieldOf(sibling, 0, 0), "Hose");  // the other handle still reads the image
  EXPECT_EQ(fieldOf(sibling, 0, 1), "12");
  // Both tables are released before quibFree, since until then the sibling still reads its rows
  // from that memory.
  sibling.reset();
  inPlace.reset();
  quibFree(shared);

  // Mode 1 with private memory: copied, since other processes couldn't read it.
  quib::Table priv(tableLoad(image.data(), uint32_t(image.size()), 1, 0, 0));
  image[roseAt] = 'X';
  EXPECT_EQ(fieldOf(priv, 0, 0), "Rose");
}

TEST(TableLoad, DamagedImagesAreRefused) {
  quib::Table t(tableCreate(2, 0));
  setRow(t, TABLE_ROW_APPEND, {"a", "b"});
  Bytes image = oneItemTableImage(t);
  const size_t tableAt = 16 + 3;  // tag "Tbl"
  // One byte short, only ten bytes, and a null pointer are each refused before any header is read.
  EXPECT_EQ(tableLoad(image.data(), uint32_t(image.size() - 1), 0, 0, 0), 0u);
  EXPECT_EQ(tableLoad(image.data(), 10, 0, 0, 0), 0u);
  EXPECT_EQ(tableLoad(nullptr, 100, 0, 0, 0), 0u);
  struct Case { const char* what; size_t at; uint8_t value; } cases[] = {
      {"tag length beyond the image", 7, 0xF0},
      {"table size beyond the image", tableAt + 2, 0x7F},
      {"size that wraps with the header", tableAt + 2, 0xFF},
      {"more rows than texts", tableAt + 7, 9},
      {"no columns", tableAt + 9, 0},
      {"bad magic", tableAt, 0x13},
  };
  for (const Case& c : cases) {
    Bytes bad = image;
    bad[c.at] = c.value;
    // For the size cases both bytes of the two-byte field are set, giving 0x7FFF, beyond the
    // image, or 0xFFFF, which wraps once the header is added.
    if (c.at == tableAt + 2) bad[c.at + 1] = 0xFF;
    EXPECT_EQ(tableLoad(bad.data(), uint32_t(bad.size()), 0, 0, 0), 0u) << c.what;
  }
  // The undamaged image loads, so each refusal above came from its one changed byte.
  quib::Table good(tableLoad(image.data(), uint32_t(image.size()), 0, 0, 0));
  EXPECT_EQ(fieldOf(good, 0, 1), "b");
}

// ---- Initialisation-file form ----

std::string iniValue(const std::string& section, const std::string& key) {
  // Looks a key up in QUIB.INI; "<absent>" comes back when the key is missing. The writers below
  // use other spellings of the file name and the lookups use other spellings of section and key,
  // so those names match regardless of case.
  return plat::profileGet(section, key, "<absent>", "QUIB.INI");
}

TEST(QuibWrite, WritesSimpleItemsUnderTheCollectionName) {
  quib::Collection h(quibOpen("Settings"));
  // A key written into the section before quibWrite must be gone afterwards, since quibWrite
  // replaces the whole section.
  plat::profileWriteString("Settings", "Stale", "old", "quib.ini");
  quibSetString(h, "Plain", "value");
  quibSetString(h, "Tabbed", "a\tb\x01" "z");
  quibSetItem(h, "Raw", "abc\x02" "def", 7);
  quibSetNumeric(h, "Num", -7);
  quibSetString(h, "Long", std::string(128, 'l').c_str());
  quibSetString(h, "Short", std::string(127, 's').c_str());
  quibSetString(h, "Lines", "one\r\ntwo=2");
  quib::Table t(tableCreate(1, 0));
  quibSetTable(h, "Table", t);
  ASSERT_EQ(quibWrite(h), 1);
  EXPECT_EQ(iniValue("settings", "plain"), "value");
  EXPECT_EQ(iniValue("Settings", "Tabbed"), "a\tb\x01" "z");
  // The raw item comes back only as "abc", not its full seven bytes.
  EXPECT_EQ(iniValue("Settings", "Raw"), "abc");
  EXPECT_EQ(iniValue("Settings", "Num"), "-7");
  // A 128-character value is not written at all, while 127 characters are written whole.
  EXPECT_EQ(iniValue("Settings", "Long"), "<absent>");
  EXPECT_EQ(iniValue("Settings", "Short"), std::string(127, 's'));
  // A multi-line value is cut at the first line break.
  EXPECT_EQ(iniValue("Settings", "Lines"), "one");
  EXPECT_EQ(iniValue("Settings", "Table"), "<absent>");
  EXPECT_EQ(iniValue("Settings", "Stale"), "<absent>");  // the section is replaced

  // An empty collection name and a name with a control character both make quibWrite use the
  // section "_unnamed".
  quib::Collection unnamed(quibOpen(""));
  quibSetNumeric(unnamed, "X", 1);
  ASSERT_EQ(quibWrite(unnamed), 1);
  EXPECT_EQ(iniValue("_unnamed", "X"), "1");
  quib::Collection control(quibOpen("bad\x01" "name"));
  quibSetNumeric(control, "Y", 2);
  ASSERT_EQ(quibWrite(control), 1);
  EXPECT_EQ(iniValue("_unnamed", "Y"), "2");
  EXPECT_EQ(quibWrite(0x4000), 0);
}

}  // namespace

// Writes the seed images of the load fuzz target into $SVX_WRITE_QUIB_SEEDS (run by hand).
TEST(Dump, WritesFuzzSeedsOnRequest) {
  // Skipped unless the variable names a folder, so normal runs write no files.
  const char* folder = std::getenv("SVX_WRITE_QUIB_SEEDS");
  if (!folder || !*folder) GTEST_SKIP() << "set SVX_WRITE_QUIB_SEEDS to a folder to write the seeds";
  // ASSERT_NE inside the lambda only leaves the lambda, so a failed fopen skips that one file and
  // the remaining saves still run.
  auto save = [&](const char* name, const Bytes& image) {
    std::FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
  };
  quib::Collection h(quibOpen("seeds"));
  save("empty.bin", dumpOf(h));
  quibSetNumeric(h, "N", 1);
  save("numeric.bin", dumpOf(h));
  quib::Table t(tableCreate(2, 3));
  setRow(t, TABLE_ROW_NAMES, {"Name", "Size"});
  setRow(t, TABLE_ROW_APPEND, {"Rose", "12"});
  setRow(t, TABLE_ROW_APPEND, {"Tulip", ""});
  tableSetField(t, -1, -1, "%5s %4s ");
  tableSetSelection(t, 1);
  save("table_one_item.bin", oneItemTableImage(t));
  quibSetItem(h, "Raw", "ab\0cd", 5);
  quibSetString(h, "Text", "hello");
  quibSetTime(h, "When", 1700000000u);
  quibSetTPXDATE(h, "Date", "20240102");
  quibSetTable(h, "Table", t);
  quib::Collection inner(quibOpen("inner"));
  quibSetString(inner, "Deep", "value");
  quibSetTable(inner, "T", t);
  quibSetQuib(h, "Inner", inner);
  save("all_types.bin", dumpOf(h));
}
