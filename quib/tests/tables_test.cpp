// Tables: handles, rows and fields, copy on write, selection, search, compare, table items of
// collections and the clipboard form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "plat/plat.h"
#include "quib.h"
#include "table_readers.h"

using namespace quibtest;

namespace {

// Two columns of type 7 named Name and Size, with three data rows; row 2 ("Lily") has an empty
// Size, which several tests rely on.
HTABLE flowers() {
  HTABLE t = tableCreate(2, 7);
  setRow(t, TABLE_ROW_NAMES, {"Name", "Size"});
  setRow(t, TABLE_ROW_APPEND, {"Rose", "12"});
  setRow(t, TABLE_ROW_APPEND, {"tulip", "7"});
  setRow(t, TABLE_ROW_APPEND, {"Lily", ""});
  return t;
}

TEST(Tables, NewTwoColumnTable) {
  quib::Table t(tableCreate(2, 7));
  ASSERT_NE(t.h, 0u);
  // Valid table handles lie in 0x8001 to 0x80FE; their neighbours 0x8000 and 0x80FF are rejected
  // below with -1.
  EXPECT_GE(t.h, 0x8001u);
  EXPECT_LE(t.h, 0x80FEu);
  EXPECT_EQ(tableRowCount(t), 0);
  EXPECT_EQ(tableColCount(t), 2);
  EXPECT_EQ(tableGetType(t), 7);
  EXPECT_EQ(tableGetSelection(t), -1);
  // A new names row holds two empty fields (two NUL bytes) and the tail row five; data row 0 does
  // not exist yet, so its length is 0.
  EXPECT_EQ(tableGetRow(t, TABLE_ROW_NAMES, nullptr, 0), 2u);
  EXPECT_EQ(tableGetRow(t, TABLE_ROW_TAIL, nullptr, 0), 5u);
  EXPECT_EQ(tableGetRow(t, 0, nullptr, 0), 0u);
  EXPECT_EQ(fieldOf(t, -1, 1), "");
  EXPECT_EQ(tableCreate(0, 1), 0u);
  EXPECT_EQ(tableRowCount(0x8000), -1);
  EXPECT_EQ(tableColCount(0x80FF), -1);
}

TEST(Tables, SetRowKeepsTheColumnCount) {
  quib::Table t(tableCreate(3, 0));
  // A short row is padded with empty fields to the column count and extra fields are dropped, so
  // the stored row holds exactly three fields.
  EXPECT_EQ(setRow(t, TABLE_ROW_APPEND, {"a"}), 1);
  EXPECT_EQ(rowOf(t, 0), std::string("a\0\0\0", 4));
  EXPECT_EQ(setRow(t, 0, {"x", "y", "z", "extra"}), 1);
  EXPECT_EQ(rowOf(t, 0), std::string("x\0y\0z\0", 6));
  // The tail keeps five fields in a three-column table too: t1, t2 and three empty ones make 9
  // bytes; negative columns count into it, -2 being its second field.
  EXPECT_EQ(setRow(t, TABLE_ROW_TAIL, {"t1", "t2"}), 1);
  EXPECT_EQ(rowOf(t, TABLE_ROW_TAIL), std::string("t1\0t2\0\0\0\0", 9));
  EXPECT_EQ(fieldOf(t, -1, -2), "t2");
  EXPECT_EQ(setRow(t, TABLE_ROW_NAMES, {"A", "B", "C"}), 1);
  EXPECT_EQ(fieldOf(t, 0, 2), "z");  // the names row moved the rows behind it
  // Refused: 13 bytes with no closing NUL, a size of 0, and row 1 of a one-row table (only
  // existing rows or TABLE_ROW_APPEND may be set); none of these alters row 0.
  EXPECT_EQ(tableSetRow(t, 0, "no terminator", 13), 0);
  EXPECT_EQ(tableSetRow(t, 0, "a", 0), 0);
  EXPECT_EQ(setRow(t, 1, {"beyond"}), 0);
  EXPECT_EQ(rowOf(t, 0), std::string("x\0y\0z\0", 6));
}

TEST(Tables, AddRowInsertsEmptyRowsAndClearsNamesOrTail) {
  quib::Table t(flowers());
  // Row counts: 3 at first, then an empty row at the front (4), one at index 4, equal to the count
  // (5), and one appended (6); index 7 lies beyond 6 and is refused.
  EXPECT_EQ(tableAddRow(t, 0), 1);
  EXPECT_EQ(tableAddRow(t, 4), 1);  // equal to the count: at the end
  EXPECT_EQ(tableAddRow(t, TABLE_ROW_APPEND), 1);
  EXPECT_EQ(tableAddRow(t, 7), 0);
  EXPECT_EQ(tableRowCount(t), 6);
  EXPECT_EQ(fieldOf(t, 0, 0), "");
  EXPECT_EQ(fieldOf(t, 1, 0), "Rose");
  EXPECT_EQ(fieldOf(t, 3, 0), "Lily");
  // The tail's first field is set so that clearing the names row visibly leaves it alone and
  // clearing the tail visibly empties it.
  tableSetField(t, -1, -1, "%5s ");
  EXPECT_EQ(tableAddRow(t, TABLE_ROW_NAMES), 1);
  EXPECT_EQ(rowOf(t, TABLE_ROW_NAMES), std::string("\0\0", 2));
  EXPECT_EQ(fieldOf(t, -1, -1), "%5s ");
  EXPECT_EQ(tableAddRow(t, TABLE_ROW_TAIL), 1);
  EXPECT_EQ(fieldOf(t, -1, -1), "");
  // Data rows survive both clears; "7" is now in row 2 because of the empty row inserted at the
  // front.
  EXPECT_EQ(fieldOf(t, 2, 1), "7");
}

TEST(Tables, FieldsReadAndWriteByTheCopyRule) {
  quib::Table t(flowers());
  char buf[4];
  // 6 is the whole length of "tulip" with its NUL, not what fit; four bytes keep three characters
  // and a terminator.
  EXPECT_EQ(tableGetField(t, 1, 0, buf, sizeof buf), 6u);  // "tulip" cut to 3 characters
  EXPECT_STREQ(buf, "tul");
  EXPECT_EQ(tableGetItem(t, 1, 0, nullptr, 0), 6u);
  // Row 3 and column 2 lie past a three-row, two-column table, so both reads return 0; an empty
  // field would return 1 for its NUL.
  EXPECT_EQ(tableGetField(t, 3, 0, buf, sizeof buf), 0u);
  EXPECT_EQ(tableGetField(t, 0, 2, buf, sizeof buf), 0u);
  EXPECT_EQ(tableSetItem(t, 2, 1, "9"), 1);
  EXPECT_EQ(tableSetField(t, -1, 1, "Height"), 1);
  EXPECT_EQ(tableSetField(t, 9, 0, "x"), 0);
  EXPECT_EQ(tableSetField(t, 0, 0, nullptr), 0);
  EXPECT_EQ(fieldOf(t, 2, 1), "9");
  // Column lookup ignores case and searches the names row, so after the rename "HEIGHT" finds
  // column 1 and the old "Size" finds nothing.
  EXPECT_EQ(tableGetColIndex(t, "HEIGHT"), 1);
  EXPECT_EQ(tableGetColIndex(t, "Size"), -1);
}

TEST(Tables, CopyOnWriteLeavesTheOtherHandleAlone) {
  quib::Table a(flowers());
  quib::Table b(tableCopy(a, 12345));
  ASSERT_NE(b.h, 0u);
  // Right after tableCopy both handles share a stamp and compare equal (3); the first write
  // through b gives b its own data, and compare then returns 0.
  EXPECT_EQ(tableGetStamp(a), tableGetStamp(b));
  EXPECT_EQ(tableCompare(a, b, 0, 0), 3);  // the same data
  ASSERT_EQ(tableSetField(b, 0, 0, "Orchid"), 1);
  EXPECT_EQ(fieldOf(a, 0, 0), "Rose");
  EXPECT_EQ(fieldOf(b, 0, 0), "Orchid");
  EXPECT_EQ(tableCompare(a, b, 0, 0), 0);
  a.reset();
  EXPECT_EQ(fieldOf(b, 1, 0), "tulip");  // the shared data outlives the first handle
}

TEST(Tables, DeletingRowsMovesTheSelectionOnlyWhenItMustGo) {
  quib::Table t(tableCreate(1, 0));
  for (const char* v : {"r0", "r1", "r2", "r3", "r4"}) setRow(t, TABLE_ROW_APPEND, {v});
  tableSetSelection(t, 2);
  uint32_t stamp = tableGetStamp(t);
  // An index equal to the count, or TABLE_ROW_APPEND, deletes nothing and returns the count of 5
  // without changing the stamp.
  EXPECT_EQ(tableDeleteRow(t, 5), 5);  // equal to the count: nothing happens
  EXPECT_EQ(tableDeleteRow(t, TABLE_ROW_APPEND), 5);
  EXPECT_EQ(tableGetStamp(t), stamp);
  tableDeleteRow(t, 4);
  EXPECT_EQ(tableGetSelection(t), 2);
  tableDeleteRow(t, 0);
  EXPECT_EQ(tableGetSelection(t), 2);  // not moved down: it now names "r3"
  EXPECT_EQ(fieldOf(t, 2, 0), "r3");
  tableDeleteRow(t, 2);
  EXPECT_EQ(tableGetSelection(t), -1);
  tableSetSelection(t, 1);
  tableDeleteRow(t, 0);  // selection 1 is no longer below the count of 1
  EXPECT_EQ(tableGetSelection(t), -1);
  // A selection past the rows is accepted (1) but stored as none; only a bad handle returns 0.
  EXPECT_EQ(tableSetSelection(t, 5), 1);
  EXPECT_EQ(tableGetSelection(t), -1);
  EXPECT_EQ(tableSetSelection(0x8123, 0), 0);
}

TEST(Tables, FindFieldAndAbbrevIgnoreCase) {
  quib::Table t(flowers());
  // Search ignores case and returns the first match at or after the start row; starting at row 1,
  // or at row 4 past the end, misses "Rose" in row 0.
  EXPECT_EQ(tableFindField(t, "TULIP", -1, 0, 0), 1);
  EXPECT_EQ(tableFindAbbrev(t, "lil", -1, 0, 0), 2);
  // With a length of 3 only "ROS" of "ROSEs" is used, a prefix of "Rose"; -1 uses the whole text.
  EXPECT_EQ(tableFindAbbrev(t, "ROSEs", 3, 0, 0), 0);
  EXPECT_EQ(tableFindField(t, "Rose", -1, 1, 0), -1);
  EXPECT_EQ(tableFindField(t, "Rose", -1, 4, 0), -1);
  EXPECT_EQ(tableFindField(t, "Rose", -1, 0, 3), -1);
}

TEST(Tables, CompareAlignsAtTheEndsOnRequest) {
  quib::Table a(flowers());
  quib::Table b(flowers());
  EXPECT_EQ(tableCompare(a, b, 0, 0), 3);
  // The empty front row in b shifts every data row by one, so the plain compare differs (0) while
  // the compare aligned at the ends matches the last three rows (3).
  tableAddRow(b, 0);
  EXPECT_EQ(tableCompare(a, b, 0, 0), 0);
  EXPECT_EQ(tableCompare(a, b, 0, 1), 3);
  tableSetField(b, -1, -3, "tail");
  // A different tail makes even the aligned compare return -1, the value also given for handle 0.
  EXPECT_EQ(tableCompare(a, b, 0, 1), -1);
  EXPECT_EQ(tableCompare(a, 0, 0, 0), -1);
}

// Random edits checked against a plain model: every read must see what a scan from the start
// would see, whatever the cursor remembered.
TEST(Tables, RandomEditsAgreeWithAModel) {
  const int cols = 3;
  quib::Table t(tableCreate(cols, 0));
  std::vector<std::vector<std::string>> model;
  std::mt19937 rng(42);
  // Each text is 0 to 5 copies of one lowercase letter, so empty fields come up often.
  auto text = [&] { return std::string(rng() % 6, char('a' + rng() % 26)); };
  for (int step = 0; step < 3000; ++step) {
    int rows = int(model.size());
    switch (rng() % 6) {
      case 0: {
        std::vector<std::string> r{text(), text(), text()};
        ASSERT_EQ(setRow(t, TABLE_ROW_APPEND, r), 1);
        model.push_back(r);
        break;
      }
      case 1: {
        // The index may equal the row count, which tableAddRow takes as an append.
        int at = int(rng() % (rows + 1));
        ASSERT_EQ(tableAddRow(t, at), 1);
        model.insert(model.begin() + at, std::vector<std::string>(cols));
        break;
      }
      case 2:
        if (rows) {
          int at = int(rng() % rows);
          tableDeleteRow(t, at);
          model.erase(model.begin() + at);
        }
        break;
      case 3:
        if (rows) {
          int r = int(rng() % rows), c = int(rng() % cols);
          std::string v = text();
          ASSERT_EQ(tableSetField(t, r, c, v.c_str()), 1);
          model[r][c] = v;
        }
        break;
      case 4:
        if (rows) {
          int r = int(rng() % rows);
          std::vector<std::string> v{text(), text(), text()};
          ASSERT_EQ(setRow(t, r, v), 1);
          model[r] = v;
        }
        break;
      default:
        if (rows) {
          int r = int(rng() % rows), c = int(rng() % cols);
          ASSERT_EQ(fieldOf(t, r, c), model[r][c]) << "step " << step;
        }
        break;
    }
    // Once the model passes 200 rows, row 0 is deleted from table and model alike, keeping both
    // bounded and in step.
    if (model.size() > 200) {
      tableDeleteRow(t, 0);
      model.erase(model.begin());
    }
  }
  ASSERT_EQ(tableRowCount(t), int(model.size()));
  // Reads run from the last row down, so each lookup lies before the previous one.
  for (int r = int(model.size()) - 1; r >= 0; --r)
    for (int c = 0; c < cols; ++c) ASSERT_EQ(fieldOf(t, r, c), model[r][c]);
}

TEST(Tables, LengthsThatDoNotFitAreRefusedNotCut) {
  quib::Table t(tableCreate(2, 0));
  setRow(t, TABLE_ROW_APPEND, {"keep", "me"});
  uint32_t before = tableGetRow(t, TABLE_ROW_TAIL, nullptr, 0);
  std::string tooLong(65535, 'x');
  // A 65535-character text is refused as a field and as a row, and the 65376-character one as a
  // field; row 0 and the tail length stay as they were.
  EXPECT_EQ(tableSetField(t, 0, 0, tooLong.c_str()), 0);
  EXPECT_EQ(setRow(t, TABLE_ROW_APPEND, {tooLong}), 0);
  std::string beyondRoom(65376, 'y');  // fits a text but not the data limit
  EXPECT_EQ(tableSetField(t, 0, 1, beyondRoom.c_str()), 0);
  EXPECT_EQ(rowOf(t, 0), std::string("keep\0me\0", 8));
  EXPECT_EQ(tableGetRow(t, TABLE_ROW_TAIL, nullptr, 0), before);
  std::string big(60000, 'z');
  // Row 0 becomes 60006 bytes with its terminators; each row appended below takes 1002: the chunk,
  // its NUL and an empty second field's NUL.
  EXPECT_EQ(tableSetField(t, 0, 1, big.c_str()), 1);
  EXPECT_EQ(fieldOf(t, 0, 1), big);
  // Appending until the 64 units are used: the failing row leaves the table as it was.
  std::string chunk(1000, 'c');
  int appended = 0;
  while (setRow(t, TABLE_ROW_APPEND, {chunk}) == 1) ++appended;
  // Five rows fit beside row 0; the sixth is refused without being added, so the count is 6 and
  // the last row still reads back as a chunk.
  EXPECT_EQ(appended, 5);
  EXPECT_EQ(tableRowCount(t), 1 + appended);
  EXPECT_EQ(fieldOf(t, appended, 0), chunk);
  EXPECT_EQ(fieldOf(t, 0, 0), "keep");
}

TEST(Tables, GetTableHandlesListsLiveTables) {
  quib::Table a(tableCreate(1, 0));
  quib::Table b(tableCreate(1, 0));
  HTABLE handles[300];
  // The size is counted in bytes, not handles: sizeof handles here, and 4 bytes, room for one
  // handle, in the call below.
  uint32_t n = quibGetTableHandles(handles, sizeof handles);
  EXPECT_GE(n, 2u);
  EXPECT_NE(std::find(handles, handles + n, a.h), handles + n);
  EXPECT_NE(std::find(handles, handles + n, b.h), handles + n);
  HTABLE two[2] = {7, 7};
  EXPECT_EQ(quibGetTableHandles(two, 4), 1u);  // room for one handle only
  // two[1] keeps its 7, so nothing is written past the room given.
  EXPECT_EQ(two[1], 7u);
}

// ---- Table items of a collection ----

struct AdviceCounter {
  int notices = 0;
  // user is the counter given to plat::createWindow; only messages registered as Quib_Advice are
  // counted.
  static intptr_t proc(plat::Wnd, uint32_t msg, uintptr_t, intptr_t, void* user) {
    if (msg == plat::registerWindowMessage("Quib_Advice")) ++static_cast<AdviceCounter*>(user)->notices;
    return 0;
  }
};

TEST(TableItems, StoredTablesAreCopiesSharingData) {
  quib::Collection h(quibOpen("items"));
  quib::Table t(flowers());
  // Storing copies the table into the item; tags match without regard to case.
  ASSERT_EQ(quibSetTable(h, "List", t), 1);
  EXPECT_EQ(quibGetType(h, "list"), uint32_t(QUIB_TYPE_TABLE));
  EXPECT_EQ(quibTableRowCount(h, "LIST"), 3);
  EXPECT_EQ(quibTableColCount(h, "List"), 2);
  tableSetField(t, 0, 0, "changed");  // the caller's table stays the caller's
  char buf[32];
  // 5 is "Rose" with its NUL: the change to the caller's table did not reach the item.
  EXPECT_EQ(quibTableGetField(h, "List", 0, 0, buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "Rose");
  // Row 1 as a row is "tulip", NUL, "7", NUL: 8 bytes.
  EXPECT_EQ(quibTableGetRow(h, "List", 1, nullptr, 0), 8u);
  EXPECT_EQ(quibTableGetColIndex(h, "List", "size"), 1);
  EXPECT_EQ(quibTableFindField(h, "List", "LILY", -1, 0, 0), 2);
  EXPECT_EQ(quibTableFindAbbrev(h, "List", "tu", -1, 0, 0), 1);
  EXPECT_NE(quibTableGetStamp(h, "List"), 0u);

  // quibGetTable hands back a new handle; writing through it leaves the item reading "Rose".
  quib::Table copy(quibGetTable(h, "List"));
  ASSERT_NE(copy.h, 0u);
  EXPECT_EQ(fieldOf(copy, 0, 0), "Rose");
  tableSetField(copy, 0, 0, "mine");
  EXPECT_EQ(quibTableGetField(h, "List", 0, 0, buf, sizeof buf), 5u);

  quibSetString(h, "Text", "x");
  // A string item and a missing tag both answer -1 and yield no table; storing an invalid handle
  // fails.
  EXPECT_EQ(quibTableRowCount(h, "Text"), -1);
  EXPECT_EQ(quibTableRowCount(h, "Absent"), -1);
  EXPECT_EQ(quibGetTable(h, "Text"), 0u);
  EXPECT_EQ(quibSetTable(h, "Bad", 0x8111), 0);
}

TEST(TableItems, OwnedTablesLiveAndDieWithTheirItem) {
  quib::Collection h(quibOpen("owner"));
  quib::Table t(flowers());
  quibSetTable(h, "List", t);
  HTABLE handles[300];
  uint32_t before = quibGetTableHandles(handles, sizeof handles);
  HTABLE owned = 0;
  for (uint32_t i = 0; i < before; ++i)
    if (handles[i] != t.h && tableRowCount(handles[i]) == 3) owned = handles[i];
  ASSERT_NE(owned, 0u);
  tableDestroy(owned);  // refused: the collection owns it
  EXPECT_EQ(tableRowCount(owned), 3);
  // Replacing the item by a string destroys its table, so its handle turns invalid.
  quibSetString(h, "List", "replaced");
  EXPECT_EQ(tableRowCount(owned), -1);
  quibSetTable(h, "Again", t);
  quibClose(h.h);
  h.h = 0;
  // before counted t and the List copy; the copy went with the string, "Again" added one and
  // closing removed it, leaving before - 1 while t still reads.
  EXPECT_EQ(quibGetTableHandles(handles, sizeof handles), before - 1);
  EXPECT_EQ(fieldOf(t, 1, 0), "tulip");
}

TEST(TableItems, SelectionNoticeOnlyWhenItChanges) {
  quib::Collection h(quibOpen("sel"));
  quib::Table t(flowers());
  quibSetTable(h, "List", t);
  AdviceCounter counter;
  plat::Wnd wnd = plat::createWindow(&AdviceCounter::proc, &counter);
  // Advice goes to this window; the call with 0 below turns it off before the window is destroyed.
  ASSERT_EQ(quibRequestAdvice(h, wnd, 1), 1);
  EXPECT_EQ(quibTableSetSelection(h, "List", 1), 1);
  EXPECT_EQ(counter.notices, 1);
  EXPECT_EQ(quibTableGetSelection(h, "List"), 1);
  // Setting the same row sends no notice; 9, past the rows, clears the selection, which is a
  // change and sends one.
  EXPECT_EQ(quibTableSetSelection(h, "List", 1), 1);
  EXPECT_EQ(counter.notices, 1);
  EXPECT_EQ(quibTableSetSelection(h, "List", 9), 1);  // none
  EXPECT_EQ(counter.notices, 2);
  EXPECT_EQ(quibTableGetSelection(h, "List"), -1);
  EXPECT_EQ(quibTableSetSelection(h, "Absent", 0), 0);
  quibRequestAdvice(h, wnd, 0);
  plat::destroyWindow(wnd);
}

TEST(TableItems, SelectedRowBecomesStringItems) {
  quib::Collection h(quibOpen("target"));
  quib::Table t(flowers());
  EXPECT_EQ(tableDataToCollection(t, h), 0);  // no selection
  quibSetString(h, "Size", "old");
  tableSetSelection(t, 2);
  // Each field of the selected row becomes a string item named by its column; Lily's empty Size
  // removes the "Size" item holding "old".
  ASSERT_EQ(tableDataToCollection(t, h), 1);
  char buf[32];
  quibGetString(h, "Name", buf, sizeof buf);
  EXPECT_STREQ(buf, "Lily");
  EXPECT_EQ(quibGetType(h, "Size"), 0u);  // an empty field removes the item

  // From a table item into its own collection.
  quibSetTable(h, "List", t);
  quibTableSetSelection(h, "List", 1);
  // Source and target may be one collection; the table item keeps its three rows, and "7" reads
  // back as the number 7.
  ASSERT_EQ(quibTableDataToCollection(h, h, "List"), 1);
  quibGetString(h, "Name", buf, sizeof buf);
  EXPECT_STREQ(buf, "tulip");
  EXPECT_EQ(quibGetNumeric(h, "Size"), 7);
  EXPECT_EQ(quibTableRowCount(h, "List"), 3);
}

TEST(TableItems, ReplacingAndReadingFromTwoThreads) {
  quib::Collection h(quibOpen("busy"));
  // The writer replaces "T" 300 times with a fresh one-row table while the reader below reads,
  // copies and dumps it.
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      quib::Table t(tableCreate(2, 0));
      setRow(t, TABLE_ROW_APPEND, {"row", std::to_string(i)});
      quibSetTable(h, "T", t);
    }
  });
  for (int i = 0; i < 300; ++i) {
    char buf[16];
    // Before the first store the item is absent and the read returns 0, so only a successful read
    // is checked.
    if (quibTableGetField(h, "T", 0, 0, buf, sizeof buf)) {
      EXPECT_STREQ(buf, "row");
    }
    quib::Table copy(quibGetTable(h, "T"));
    // The write lands in the reader's own copy, never in the item; the final "299" check depends
    // on this.
    if (copy.h) tableSetField(copy, 0, 1, "mine");
    std::vector<uint8_t> image = dumpOf(h);
    EXPECT_TRUE(image.empty() || image.size() >= 6);
  }
  writer.join();
  EXPECT_EQ(quibTableRowCount(h, "T"), 1);
  char buf[16];
  quibTableGetField(h, "T", 0, 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "299");
}

TEST(TableItems, TaskAbortDestroysTheProcessFreeStandingTables) {
  HTABLE t = tableCreate(1, 0);
  quib::Collection h(quibOpen("aborted"));
  quibSetTable(h, "T", t);
  // Aborting the process's task destroys its free-standing table t, which the test never destroys
  // itself, and its private collection; no live table handles remain.
  quibTaskAbort(plat::processId());
  EXPECT_EQ(tableRowCount(t), -1);
  EXPECT_EQ(quibIsBadQuibHandle(h), 1);  // its private collection went with it
  HTABLE handles[4];
  EXPECT_EQ(quibGetTableHandles(handles, sizeof handles), 0u);
}

// ---- Clipboard ----

std::string clipboard() {
  std::string s;
  plat::clipboardGetText(&s);
  return s;
}

TEST(Clipboard, ModesGiveTheirExactText) {
  quib::Table t(flowers());
  plat::clipboardSetText("untouched");
  // Modes 1 and 3 need a selection and mode 5 is not accepted; each failure leaves the clipboard
  // text unchanged.
  EXPECT_EQ(tableDataToClipboard(t, 1), 0);
  EXPECT_EQ(tableDataToClipboard(t, 3), 0);
  EXPECT_EQ(tableDataToClipboard(t, 5), 0);
  EXPECT_EQ(clipboard(), "untouched");
  tableSetSelection(t, 1);
  // Fields are joined by tabs and rows by CR LF: mode 0 the names, 1 the selected row, 2 the data
  // rows, 3 names and selection, 4 names and all rows ending in a CR.
  struct Case { uint32_t mode; const char* text; } cases[] = {
      {0, "Name\tSize"},
      {1, "tulip\t7"},
      {2, "Rose\t12\r\ntulip\t7\r\nLily\t"},
      {3, "Name\tSize\r\ntulip\t7"},
      {4, "Name\tSize\r\nRose\t12\r\ntulip\t7\r\nLily\t\r"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(tableDataToClipboard(t, c.mode), 1) << c.mode;
    EXPECT_EQ(clipboard(), c.text) << c.mode;
  }
  quib::Collection h(quibOpen("clip"));
  quibSetTable(h, "List", t);
  // A table item gives the same text; a missing tag fails with 0.
  ASSERT_EQ(quibTableDataToClipboard(h, "List", 0), 1);
  EXPECT_EQ(clipboard(), "Name\tSize");
  EXPECT_EQ(quibTableDataToClipboard(h, "Absent", 0), 0);
}

TEST(Clipboard, ImportBuildsATableWithAWidthFormat) {
  // The first line gives the names; rows end at CR LF or a lone CR, so "tulip" and "Lily" are
  // separate rows, and the unended "ignored" is dropped.
  plat::clipboardSetText("Name\tSize\r\nRose of Sharon\t12\r\ntulip\t7\rLily\r\nignored");
  quib::Table t(tableDataFromClipboard(0));
  ASSERT_NE(t.h, 0u);
  EXPECT_EQ(tableColCount(t), 2);
  EXPECT_EQ(tableRowCount(t), 3);
  EXPECT_EQ(rowOf(t, TABLE_ROW_NAMES), std::string("Name\0Size\0", 10));
  EXPECT_EQ(fieldOf(t, 0, 0), "Rose of Sharon");
  EXPECT_EQ(fieldOf(t, 2, 0), "Lily");
  EXPECT_EQ(fieldOf(t, 2, 1), "");
  // Widths are the longest text of each column, names included: "Rose of Sharon" gives 14, "Name"
  // and "Size" give 4.
  EXPECT_EQ(fieldOf(t, -1, -1), "%14s %4s ");
  // A round trip through mode 4 gives the same table.
  ASSERT_EQ(tableDataToClipboard(t, 4), 1);
  quib::Table again(tableDataFromClipboard(0));
  // Mode 4's closing CR ends the last row, so "Lily" with its empty Size comes back and the tables
  // compare equal.
  EXPECT_EQ(tableCompare(t, again, 0, 0), 3);

  plat::clipboardSetText("a\tb\tc\td\te\tf\tg\th\ti\tj\tk\r\n");
  // Eleven tab-separated fields are refused, as is text with no carriage return ending the names
  // row.
  EXPECT_EQ(tableDataFromClipboard(0), 0u);
  plat::clipboardSetText("no carriage return");
  EXPECT_EQ(tableDataFromClipboard(0), 0u);
}

}  // namespace
