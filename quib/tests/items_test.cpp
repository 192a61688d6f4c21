// Collections and items within one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "area.h"
#include "plat/plat.h"
#include "quib.h"
#include "quib_cpp.h"
#include "store.h"

namespace {

// The buffer holds 511 characters plus a NUL; longer values come back cut.
std::string getString(HQUIB h, const char* tag) {
  char buf[512];
  quibGetString(h, tag, buf, sizeof buf);
  return buf;
}

// quibNameItem returns 0 past the last item, which ends the walk in the collection's stored order.
std::vector<std::string> tags(HQUIB h) {
  std::vector<std::string> out;
  char buf[128];
  for (uint32_t i = 0; quibNameItem(h, i, buf, sizeof buf); ++i) out.push_back(buf);
  return out;
}

// Two allocators for the obtain calls: one backed by malloc, one that always fails.
void* mallocAllocator(uint32_t n) { return std::malloc(n); }
void* failingAllocator(uint32_t) { return nullptr; }

// Every collection's header holds together and the heap chain agrees with its counters.
void expectStoreSound() {
  // The lock is held for the whole walk so no other call changes blocks meanwhile; slot s
  // corresponds to handle 0x4000 + s, and only slots with a block are checked.
  quib::Locked lock;
  ASSERT_TRUE(lock.ok());
  for (uint32_t s = 1; s < quib::kSlots; ++s)
    if (quib::cbArray(quib::cbf::kQuibBlocks, s)) {
      EXPECT_TRUE(quib::quibInvariantsHold(0x4000 + s)) << s;
    }
  quib::HeapStats stats{};
  EXPECT_TRUE(quib::heapCheck(&stats));
}

// Opens a named collection, checks a string round trip, type, count and name, and checks that the
// handle is refused after closing.
TEST(QuibItems, OpenSetGetClose) {
  HQUIB h = quibOpen("Smoke");
  ASSERT_GE(h, 0x4001u);
  ASSERT_LE(h, 0x40FEu);
  EXPECT_EQ(quibIsBadQuibHandle(h), 0);
  EXPECT_EQ(quibSetString(h, "Name", "value"), 1);
  EXPECT_EQ(getString(h, "Name"), "value");
  EXPECT_EQ(quibGetType(h, "Name"), uint32_t(QUIB_TYPE_STRING));
  EXPECT_EQ(quibItemCount(h), 1u);
  char name[80];
  // The returned length counts the NUL: "Smoke" gives 6.
  EXPECT_EQ(quibGetName(h, name, sizeof name), 6u);
  EXPECT_STREQ(name, "Smoke");
  quibClose(h);
  EXPECT_EQ(quibIsBadQuibHandle(h), 1);
  EXPECT_EQ(quibSetString(h, "Name", "x"), 0);
  expectStoreSound();
}

// Setting an empty value removes the item, whether string or raw; removing an absent tag still
// succeeds, but a null string is refused.
TEST(QuibItems, EmptyValuesRemove) {
  auto q = quib::Open("test");
  ASSERT_EQ(quibSetString(q, "A", "text"), 1);
  ASSERT_EQ(quibSetString(q, "A", ""), 1);
  EXPECT_EQ(quibGetType(q, "A"), 0u);
  char buf[8] = "x";
  // Reading an absent tag yields an empty string and returns 1 for the NUL alone.
  EXPECT_EQ(quibGetString(q, "A", buf, sizeof buf), 1u);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(quibSetItem(q, "R", "abc", 3), 1);
  EXPECT_EQ(quibSetItem(q, "R", nullptr, 0), 1);
  EXPECT_EQ(quibGetType(q, "R"), 0u);
  EXPECT_EQ(quibSetString(q, "Absent", ""), 1);  // removing an absent tag succeeds
  EXPECT_EQ(quibSetString(q, "A", nullptr), 0);
}

TEST(QuibItems, TagsIgnoreCaseAndKeepLastSpelling) {
  auto q = quib::Open("test");
  ASSERT_EQ(quibSetString(q, "Name", "one"), 1);
  EXPECT_EQ(getString(q, "NAME"), "one");
  ASSERT_EQ(quibSetString(q, "NAME", "two"), 1);
  // One item remains, stored under the spelling of the last set.
  EXPECT_EQ(tags(q), std::vector<std::string>{"NAME"});
  EXPECT_EQ(getString(q, "name"), "two");
}

// Replacing with a value of the same length keeps the item's place; any other length moves it to
// the end, as "B" does for both "vwxyz" and "xy".
TEST(QuibItems, ReplacementKeepsOrMovesPosition) {
  struct Case {
    const char* replacement;
    std::vector<std::string> order;
  } cases[] = {
      {"wxyz", {"A", "B", "C"}},   // same length: in place
      {"vwxyz", {"A", "C", "B"}},  // longer: moved to the end
      {"xy", {"A", "C", "B"}},     // shorter: moved too
  };
  for (const Case& c : cases) {
    auto q = quib::Open("test");
    quibSetString(q, "A", "1");
    quibSetString(q, "B", "abcd");
    quibSetString(q, "C", "3");
    ASSERT_EQ(quibSetString(q, "B", c.replacement), 1);
    EXPECT_EQ(tags(q), c.order) << c.replacement;
    EXPECT_EQ(getString(q, "B"), c.replacement);
  }
}

TEST(QuibItems, NumericTextAndTimeForms) {
  auto q = quib::Open("test");
  quibSetString(q, "S", "123");
  quibSetString(q, "Neg", "-42xyz");
  quibSetNumeric(q, "N", -7);
  quibSetTime(q, "T", 86400 * 365);
  quibSetItem(q, "Raw", "ab\0cd", 5);
  EXPECT_EQ(quibGetNumeric(q, "S"), 123);
  // Text is read as a number up to the first non-digit, so "-42xyz" gives -42.
  EXPECT_EQ(quibGetNumeric(q, "Neg"), -42);
  EXPECT_EQ(quibGetNumeric(q, "N"), -7);
  // A time item and an absent tag both read as numeric 0.
  EXPECT_EQ(quibGetNumeric(q, "T"), 0);
  EXPECT_EQ(quibGetNumeric(q, "Missing"), 0);
  EXPECT_EQ(getString(q, "N"), "-7");
  // A raw item read as a string stops at its embedded NUL.
  EXPECT_EQ(getString(q, "Raw"), "ab");
  EXPECT_EQ(getString(q, "T").size(), 24u);
  uint32_t t = 0;
  EXPECT_EQ(quibGetTime(q, "T", &t), 1);
  EXPECT_EQ(t, 86400u * 365);
  // quibGetTime fails on a numeric item rather than converting it.
  EXPECT_EQ(quibGetTime(q, "N", &t), 0);
}

TEST(QuibItems, GetItemRawAndSizeQuery) {
  auto q = quib::Open("test");
  const char raw[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(quibSetItem(q, "R", raw, 10), 1);
  // A null buffer with capacity 0 returns the item length, 10 bytes.
  EXPECT_EQ(quibGetItem(q, "R", nullptr, 0), 10u);
  char big[12];
  std::memset(big, 'x', sizeof big);
  EXPECT_EQ(quibGetItem(q, "R", big, sizeof big), 10u);
  EXPECT_EQ(std::memcmp(big, raw, 10), 0);
  // With spare room a NUL is added after the ten bytes, yet the count stays 10.
  EXPECT_EQ(big[10], 0);
  char exact[10];
  EXPECT_EQ(quibGetItem(q, "R", exact, sizeof exact), 10u);  // no room for a NUL: none added
  EXPECT_EQ(std::memcmp(exact, raw, 10), 0);
  // Length -1 measures the text, storing five bytes without the NUL, while quibSetString stores
  // six with the NUL.
  quibSetItem(q, "Text", "hello", -1);
  EXPECT_EQ(quibGetItem(q, "Text", nullptr, 0), 5u);
  quibSetString(q, "S", "hello");
  EXPECT_EQ(quibGetItem(q, "S", nullptr, 0), 6u);
  quibSetNumeric(q, "N", 1);
  // A numeric item cannot be read as raw bytes and returns 0, as an absent tag does.
  EXPECT_EQ(quibGetItem(q, "N", big, sizeof big), 0u);
  EXPECT_EQ(quibGetItem(q, "Missing", big, sizeof big), 0u);
}

TEST(QuibItems, CopyRuleCutsAndCountsFullLength) {
  auto q = quib::Open("test");
  quibSetString(q, "S", "abcdef");
  char buf[4];
  // The return is the full length with NUL, 7 for "abcdef", even though the four-byte buffer
  // received only "abc" and a NUL.
  EXPECT_EQ(quibGetString(q, "S", buf, sizeof buf), 7u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(quibGetString(q, "S", nullptr, 0), 7u);
  EXPECT_EQ(quibGetString(0, "S", buf, sizeof buf), 0u);
}

TEST(QuibItems, ObtainOperations) {
  auto q = quib::Open("test");
  quibSetString(q, "S", "hello");
  quibSetItem(q, "R", "raw", 3);
  uint32_t len = 99;
  // The obtain calls allocate through the given function and report the length with NUL in len.
  char* s = quibObtainString(q, "S", mallocAllocator, &len);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(len, 6u);
  std::free(s);
  // An absent string still yields an allocated empty string with len 1.
  s = quibObtainString(q, "Missing", mallocAllocator, &len);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(len, 1u);
  std::free(s);
  // When the allocator fails the result is null, but len still reports the 6 bytes needed.
  EXPECT_EQ(quibObtainString(q, "S", failingAllocator, &len), nullptr);
  EXPECT_EQ(len, 6u);
  // For a bad handle len is set to 0.
  EXPECT_EQ(quibObtainString(0, "S", mallocAllocator, &len), nullptr);
  EXPECT_EQ(len, 0u);
  auto* r = static_cast<char*>(quibObtainItem(q, "R", mallocAllocator, &len));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(len, 3u);
  EXPECT_STREQ(r, "raw");
  std::free(r);
  // An absent raw item gives null and len 0, unlike the string form.
  EXPECT_EQ(quibObtainItem(q, "Missing", mallocAllocator, &len), nullptr);
  EXPECT_EQ(len, 0u);
}

TEST(QuibItems, TpxDateAndCompare) {
  auto q = quib::Open("test");
  ASSERT_EQ(quibSetTPXDATE(q, "D", "2024-01-02"), 1);
  char buf[16];
  // "2024-01-02" needs 11 bytes with its NUL, so a capacity of 10 returns 0.
  EXPECT_EQ(quibGetTPXDATE(q, "D", buf, 10), 0u);  // needs room for the NUL too
  EXPECT_EQ(quibGetTPXDATE(q, "D", buf, sizeof buf), 11u);
  EXPECT_STREQ(buf, "2024-01-02");
  quibSetString(q, "S", "Hello");
  struct Case {
    const char* text;
    int32_t count, want;
  } cases[] = {{"HELLO", -1, 0}, {"hel", -1, 0}, {"help", -1, -1}, {"HELK", -1, 1},
               {"hello", 5, 0},  {"hell", 5, -1}, {"hellx", 4, 0},  {"abc", 3, 1}};
  // The item is compared without regard to case; -1 means it sorts before the text and 1 after,
  // "help" giving -1 and "HELK" giving 1. With count -1 only the text's length is compared, so
  // "hel" matches, and a count of 4 ignores the fifth character of "hellx".
  for (const Case& c : cases) EXPECT_EQ(quibCompare(q, "S", c.text, c.count), c.want) << c.text;
  // A missing tag compares as -1.
  EXPECT_EQ(quibCompare(q, "Missing", "x", -1), -1);
}

TEST(QuibItems, NameLimits) {
  std::string n64(64, 'n'), n65(65, 'n');
  EXPECT_EQ(quibOpen(n65.c_str()), 0u);
  auto q = quib::Open(n64.c_str());
  ASSERT_NE(q.h, 0u);
  char buf[80];
  // Sixty-four characters is the longest accepted name; the length returned counts the NUL, giving
  // 65.
  EXPECT_EQ(quibGetName(q, buf, sizeof buf), 65u);
  EXPECT_EQ(std::string(buf), n64);
  auto anonymous = quib::Open(nullptr);
  EXPECT_EQ(quibGetName(anonymous, buf, sizeof buf), 1u);
}

TEST(QuibItems, CreatorIsProgramName) {
  auto q = quib::Open("test");
  char buf[40];
  // The creator holds at most 31 characters of the program file name, and its returned length
  // excludes the NUL.
  std::string program = plat::programFileName().substr(0, 31);
  EXPECT_EQ(quibGetCreator(q, buf, sizeof buf), program.size());
  EXPECT_EQ(std::string(buf), program);
  // A zero-capacity buffer returns 0 instead of the needed length.
  EXPECT_EQ(quibGetCreator(q, buf, 0), 0u);
}

TEST(QuibItems, CopyItemRenameAndMerge) {
  auto a = quib::Open("test");
  auto b = quib::Open("test");
  quibSetString(b, "X", "old");
  // Copying a tag absent from the source removes it from the target.
  EXPECT_EQ(quibCopyItem(b, a, "X"), 1);  // absent in the source: removed in the target
  EXPECT_EQ(quibGetType(b, "X"), 0u);
  quibSetString(a, "X", "new");
  EXPECT_EQ(quibCopyItem(b, a, "x"), 1);
  EXPECT_EQ(getString(b, "X"), "new");
  // Source handle 0 acts as an empty source and removes the item; copying a collection onto itself
  // succeeds.
  EXPECT_EQ(quibCopyItem(b, 0, "X"), 1);
  EXPECT_EQ(quibGetType(b, "X"), 0u);
  EXPECT_EQ(quibCopyItem(b, b, "X"), 1);

  EXPECT_EQ(quibRenameTag(a, "X", "Y"), 1);
  EXPECT_EQ(quibGetType(a, "X"), 0u);
  EXPECT_EQ(getString(a, "Y"), "new");
  EXPECT_EQ(quibRenameTag(a, "Missing", "Z"), 0);
  EXPECT_EQ(quibRenameTag(a, "Y", "y"), 1);  // a new spelling keeps the item
  EXPECT_EQ(tags(a), std::vector<std::string>{"y"});

  quibSetString(a, "A1", "1");
  quibSetString(b, "y", "other");
  quibSetString(b, "B1", "2");
  // Merge copies every source item over the target: "new" from a replaces "other" under the same
  // tag, while B1, present only in b, stays.
  EXPECT_EQ(quibMerge(b, a), 1);
  EXPECT_EQ(getString(b, "Y"), "new");
  EXPECT_EQ(getString(b, "A1"), "1");
  EXPECT_EQ(getString(b, "B1"), "2");
  EXPECT_EQ(quibMerge(b, 0), 1);
}

// The store accepts a 100-character tag, but copy, rename, merge and nesting refuse tags of 100
// characters or more.
TEST(QuibItems, LongTagsInCopiesFail) {
  auto a = quib::Open("test");
  auto b = quib::Open("test");
  std::string tag99(99, 't'), tag100(100, 't');
  ASSERT_EQ(quibSetString(a, tag99.c_str(), "v"), 1);
  ASSERT_EQ(quibSetString(a, tag100.c_str(), "v"), 1);  // the store itself accepts it
  EXPECT_EQ(quibCopyItem(b, a, tag99.c_str()), 1);
  EXPECT_EQ(quibCopyItem(b, a, tag100.c_str()), 0);
  EXPECT_EQ(quibRenameTag(a, tag100.c_str(), "short"), 0);
  // Merge fails once it reaches the long tag, and quibSetQuib of that collection adds no item.
  EXPECT_EQ(quibMerge(b, a), 0);  // stops at the long tag
  auto c = quib::Open("test");
  EXPECT_EQ(quibSetQuib(c, "Nested", a), 0);
  EXPECT_EQ(quibGetType(c, "Nested"), 0u);
  expectStoreSound();
}

// Stores a collection as an item, reads it back as a new handle, and follows the life of the
// handle held inside the item.
TEST(QuibItems, NestedCollections) {
  auto src = quib::Open("Source");
  auto target = quib::Open("test");
  // An empty source is stored as no item at all, yet the call reports success.
  EXPECT_EQ(quibSetQuib(target, "C", src), 1);  // empty source: no item
  EXPECT_EQ(quibGetType(target, "C"), 0u);
  quibSetString(src, "Inner", "v");
  ASSERT_EQ(quibSetQuib(target, "C", src), 1);
  EXPECT_EQ(quibGetType(target, "C"), uint32_t(QUIB_TYPE_QUIB));
  // Storing a collection inside itself is refused.
  EXPECT_EQ(quibSetQuib(target, "Self", target), 0);

  HQUIB copy = quibGetQuib(target, "C");
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(getString(copy, "Inner"), "v");
  char name[80];
  quibGetName(copy, name, sizeof name);
  EXPECT_STREQ(name, "Source");
  quibClose(copy);

  // An absent tag still yields a new empty collection, named "Empty from QuibGetQuib", which must
  // be closed.
  HQUIB empty = quibGetQuib(target, "Missing");
  quibGetName(empty, name, sizeof name);
  EXPECT_STREQ(name, "Empty from QuibGetQuib");
  quibClose(empty);
  quibSetString(target, "S", "x");
  // A tag holding a non-collection item gives 0.
  EXPECT_EQ(quibGetQuib(target, "S"), 0u);

  // The nested handle: closing it does nothing; removing the item destroys it.
  uint32_t before = 0;
  {
    quib::Locked lock;
    before = quib::liveQuibCount();
  }
  HQUIB nested = 0;
  {
    // The block pointer is used only while the lock is held; the nested handle is the first four
    // bytes of the item's data.
    quib::Locked lock;
    uint8_t* block = quib::quibBlock(target);
    quib::ItemView v;
    ASSERT_TRUE(quib::findItem(block, "C", 1, &v));
    nested = quib::rd32(v.data());
  }
  EXPECT_EQ(quibIsBadQuibHandle(nested), 0);
  // Closing the nested handle directly leaves it valid, since the item in target keeps it.
  quibClose(nested);
  EXPECT_EQ(quibIsBadQuibHandle(nested), 0);
  // Removing the item destroys the nested collection, taking one off the live count.
  EXPECT_EQ(quibSetString(target, "C", ""), 1);
  EXPECT_EQ(quibIsBadQuibHandle(nested), 1);
  {
    quib::Locked lock;
    EXPECT_EQ(quib::liveQuibCount(), before - 1);
  }
  expectStoreSound();
}

TEST(QuibItems, NonSharedHandlesAndEmpty) {
  auto a = quib::Open("test");
  auto b = quib::Open("test");
  HQUIB shared = quibOpenShared("SharedOne");
  HQUIB list[300];
  // A null list with capacity 0 returns the number of handles; a and b make at least two.
  uint32_t total = quibGetNonSharedHandles(nullptr, 0);
  EXPECT_GE(total, 2u);
  uint32_t n = quibGetNonSharedHandles(list, sizeof list);
  EXPECT_EQ(n, total);
  std::vector<HQUIB> found(list, list + n);
  EXPECT_NE(std::find(found.begin(), found.end(), a.h), found.end());
  // A collection opened with quibOpenShared is not among the non-shared handles.
  EXPECT_EQ(std::find(found.begin(), found.end(), shared), found.end());
  quibClose(shared);

  // Forty items of 100 characters grow the block over several units before quibEmpty clears it,
  // after which the store must still check sound.
  for (int i = 0; i < 40; ++i) quibSetString(a, ("T" + std::to_string(i)).c_str(), std::string(100, 'x').c_str());
  quibEmpty(a);
  EXPECT_EQ(quibItemCount(a), 0u);
  expectStoreSound();
}

TEST(QuibItems, SizeLimits) {
  auto q = quib::Open("test");
  std::vector<char> data(70000, 'd');
  EXPECT_EQ(quibSetItem(q, "Huge", data.data(), 65530), 0);  // would wrap the 16-bit length
  // The item takes 13 bytes of overhead next to its data, so 62805 - 13 = 62792 data bytes leave
  // no room for anything else.
  EXPECT_EQ(quibSetItem(q, "Big", data.data(), 62805 - 4 - 3 - 6), 1);  // fills the block exactly
  EXPECT_EQ(quibSetItem(q, "X", "1", 1), 0);
  EXPECT_EQ(quibItemCount(q), 1u);
  // A failed replacement keeps the old item at its full 62792 bytes.
  EXPECT_EQ(quibSetItem(q, "Big", data.data(), 62805 - 4 - 3 - 6 + 1), 0);  // replacement too big
  EXPECT_EQ(quibGetItem(q, "Big", nullptr, 0), uint32_t(62805 - 13));
  expectStoreSound();
}

// In a template "!tag." is replaced by the tag's text, "!!" by one "!", and "!." by the collection
// name; a reference to a missing tag becomes empty. A "!" with no closing "." is kept as text, and
// the return counts the NUL.
TEST(QuibItems, SubstituteExamples) {
  auto q = quib::Open("Mail");
  quibSetString(q, "who", "Ann");
  struct Case {
    const char* templ;
    const char* want;
  } cases[] = {
      {"Dear !who., 100!! !.", "Dear Ann, 100! Mail"},
      {"Hello! How are you.", "Hello"},
      {"no marks", "no marks"},
      {"end!", "end!"},
      {"rest !who and no stop", "rest !who and no stop"},
      {"!missing.x", "x"},
  };
  for (const Case& c : cases) {
    char buf[64];
    EXPECT_EQ(quibSubstitute(q, c.templ, buf, sizeof buf), std::strlen(c.want) + 1) << c.templ;
    EXPECT_STREQ(buf, c.want);
  }
  std::string longTag(128, 'k');
  quibSetString(q, longTag.c_str(), "v");
  char buf[16];
  quibSubstitute(q, ("<!" + longTag + ".>").c_str(), buf, sizeof buf);
  EXPECT_STREQ(buf, "<>");  // a reference over 127 characters counts as absent
  // With handle 0 the name reference "!." yields nothing.
  quibSubstitute(0, "a!.b", buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
}

// Opens until quibOpen returns 0; the live count stops at 254, matching the range 0x4001 to
// 0x40FE.
TEST(QuibItems, AtMost254Collections) {
  std::vector<HQUIB> opened;
  for (;;) {
    HQUIB h = quibOpen("many");
    if (!h) break;
    opened.push_back(h);
  }
  {
    quib::Locked lock;
    EXPECT_EQ(quib::liveQuibCount(), 254u);
  }
  // Closing one frees exactly one place: the next open succeeds and the one after fails.
  quibClose(opened.back());
  opened.pop_back();
  HQUIB again = quibOpen("again");
  EXPECT_NE(again, 0u);
  EXPECT_EQ(quibOpen("one too many"), 0u);
  quibClose(again);
  for (HQUIB h : opened) quibClose(h);
  expectStoreSound();
}

// Names are returned with their length excluding NUL; without a stored name the sequence starts at
// "local_aaaaaaaa" and counts up in the last letter.
TEST(QuibItems, GenerateNewNameSequence) {
  char buf[100];
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(quibGenerateNewName(buf, sizeof buf), 14u);
    got.push_back(buf);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"local_aaaaaaaa", "local_aaaaaaab", "local_aaaaaaac"}));
  // A name stored under _General/UniqueName is handed out next and then advanced: "job_az" gives
  // "job_ba" to the null call and "job_bb" to the call with three bytes, which leaves the buffer
  // empty, so the next name is "job_bc".
  plat::profileWriteString("_General", "UniqueName", "job_az", "QUIB.INI");
  EXPECT_EQ(quibGenerateNewName(buf, sizeof buf), 6u);
  EXPECT_STREQ(buf, "job_az");
  EXPECT_EQ(quibGenerateNewName(nullptr, 0), 6u);  // handed out though not copied
  EXPECT_EQ(quibGenerateNewName(buf, 3), 6u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(quibGenerateNewName(buf, sizeof buf), 6u);
  EXPECT_STREQ(buf, "job_bc");
  // After the last letters "zz" the sequence wraps to "aa", so the second call after writing
  // "x_zz" gives "x_aa".
  plat::profileWriteString("_General", "UniqueName", "x_zz", "qUiB.iNi");
  quibGenerateNewName(buf, sizeof buf);
  quibGenerateNewName(buf, sizeof buf);
  EXPECT_STREQ(buf, "x_aa");
}

// The "_catalog" collection refuses every change, whether a set, a rename, a copy or a merge, and
// quibClose never closes it, even when called twice.
TEST(QuibItems, CatalogRefusesWrites) {
  HQUIB cat = quibOpenShared("_catalog");
  ASSERT_NE(cat, 0u);
  EXPECT_EQ(quibSetString(cat, "A", "x"), 0);
  EXPECT_EQ(quibSetItem(cat, "A", "x", 1), 0);
  EXPECT_EQ(quibSetTime(cat, "A", 1), 0);
  EXPECT_EQ(quibSetNumeric(cat, "A", 1), 0);
  EXPECT_EQ(quibSetTPXDATE(cat, "A", "2024"), 0);
  EXPECT_EQ(quibRenameTag(cat, "A", "B"), 0);
  quibEmpty(cat);
  auto q = quib::Open("test");
  quibSetString(q, "A", "x");
  EXPECT_EQ(quibCopyItem(cat, q, "A"), 0);
  EXPECT_EQ(quibMerge(cat, q), 0);
  quibClose(cat);
  quibClose(cat);
  EXPECT_EQ(quibIsBadQuibHandle(cat), 0);  // never closed
}

TEST(QuibItems, HeapAllocFreeAndNamedBlocks) {
  // Memory from quibAlloc lies in the shared area and comes zero-filled.
  void* p = quibAlloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(quib::inArea(p, 100));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<uint8_t*>(p)[i], 0);
  quibFree(p);
  quibFree(nullptr);
  // bhInit on the existing area attaches to it and returns the area base.
  HBHEAP heap = bhInit(quib::areaBase(), quib::areaSize());
  ASSERT_EQ(heap, quib::areaBase());
  int32_t created = 0;
  void* a = bhCreate(heap, "Block", 32, &created);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(created, 1);
  // bhCreate leaves the heap locked, so the nested lock and the two unlocks leave it unlocked
  // again.
  bhLock(heap);  // re-entrant for the owner
  bhUnlock(heap);
  bhUnlock(heap);
  // Names match regardless of case: "BLOCK" returns the same block with created 0, again leaving
  // the heap locked.
  void* b = bhCreate(heap, "BLOCK", 32, &created);
  EXPECT_EQ(b, a);
  EXPECT_EQ(created, 0);
  bhUnlock(heap);
  bhDelete(heap, "block");
  // Deleting a name that is already gone is harmless, and the heap still checks sound.
  bhDelete(heap, "block");
  quib::HeapStats stats{};
  EXPECT_TRUE(quib::heapCheck(&stats));
}

}  // namespace

namespace {

TEST(QuibItems, DamagedCollectionsFail) {
  auto q = quib::Open("test");
  quibSetString(q, "A", "1");
  quibSetString(q, "B", "2");
  // Each entry here is 12 bytes, so the second entry starts 12 bytes after qh::kItems.
  constexpr uint32_t kEntry = 2 + 1 + 2 + 7;  // tag length, "A", record length, record
  uint8_t* block = nullptr;                  // stays put: nothing below resizes it
  // Writes one 16-bit value into the block under the lock and zeros 40 bytes at qh::kTagCache
  // before the lookups that follow.
  auto damage = [&](uint32_t offset, uint16_t value) {
    quib::Locked lock;
    if (!block) block = quib::quibBlock(q);
    quib::wr16(block + offset, value);
    std::memset(block + quib::qh::kTagCache, 0, 40);
  };
  // A tag length reaching beyond the used bytes: that item reads as absent, the one before
  // still reads.
  damage(quib::qh::kItems + kEntry, 500);
  EXPECT_EQ(getString(q, "A"), "1");
  EXPECT_EQ(quibGetType(q, "B"), 0u);
  damage(quib::qh::kItems + kEntry, 1);
  // Used bytes beyond the allocated units: the whole collection is treated as bad.
  damage(quib::qh::kUsed, 5000);
  EXPECT_EQ(quibIsBadQuibHandle(q), 1);
  EXPECT_EQ(quibSetString(q, "C", "3"), 0);
  EXPECT_EQ(quibGetString(q, "A", nullptr, 0), 0u);
  // Two entries of 12 bytes give the true count of 24, after which B reads again.
  damage(quib::qh::kUsed, 2 * kEntry);  // repaired, so that it can be closed
  EXPECT_EQ(quibIsBadQuibHandle(q), 0);
  EXPECT_EQ(getString(q, "B"), "2");
}

TEST(QuibItems, TransactionOfEndedThreadIsAbandoned) {
  auto q = quib::Open("test");
  // The lock is taken by a thread that then ends without releasing it.
  std::thread([&] { EXPECT_EQ(quibLock(q), 1); }).join();
  EXPECT_EQ(quibSetString(q, "A", "after"), 1);  // waits about 200 ms, then goes on
  EXPECT_EQ(getString(q, "A"), "after");
}

}  // namespace

namespace {

TEST(QuibItems, ExhaustedHeapFailsCleanly) {
  auto q = quib::Open("test");
  quibSetString(q, "A", "1");
  HBHEAP heap = bhInit(quib::areaBase(), quib::areaSize());
  std::vector<void*> taken;
  // Allocating from largest to smallest fills the gaps left by the larger sizes, leaving the heap
  // with no free block of 16 bytes or more.
  for (uint32_t size : {65536u, 4096u, 256u, 16u})
    while (void* p = bhAlloc(heap, size)) taken.push_back(p);
  EXPECT_EQ(quibOpen("no room"), 0u);
  std::string big(3000, 'b');  // needs a second unit
  // The failed set leaves the collection unchanged: one item, still readable.
  EXPECT_EQ(quibSetString(q, "Big", big.c_str()), 0);
  EXPECT_EQ(quibItemCount(q), 1u);
  EXPECT_EQ(getString(q, "A"), "1");
  for (void* p : taken) bhFree(heap, p);
  // Once the blocks are freed the same set succeeds.
  EXPECT_EQ(quibSetString(q, "Big", big.c_str()), 1);
  expectStoreSound();
}

}  // namespace

namespace {

TEST(QuibItems, BasedHeapOnMemoryOfItsOwn) {
  std::vector<uint64_t> memory(256 * 1024 / 8);
  // 4096 bytes are too small for a heap, so bhInit refuses them.
  EXPECT_EQ(bhInit(memory.data(), 4096), nullptr);  // too small: refused
  HBHEAP heap = bhInit(memory.data(), 256 * 1024);
  ASSERT_EQ(heap, static_cast<void*>(memory.data()));
  EXPECT_EQ(bhInit(memory.data(), 256 * 1024), heap);  // attaches to the existing one
  std::vector<void*> blocks;
  // bhcAlloc takes a count and an element size, here i times 37 bytes, and zero-fills the block.
  for (int i = 1; i <= 50; ++i) blocks.push_back(bhcAlloc(heap, uint32_t(i), 37));
  for (void* p : blocks) ASSERT_NE(p, nullptr);
  void* grown = bhRealloc(heap, blocks[3], 5000);
  ASSERT_NE(grown, nullptr);
  // The grown block is zero-filled up to its new end.
  EXPECT_EQ(static_cast<uint8_t*>(grown)[4999], 0);
  blocks[3] = grown;
  for (size_t i = 0; i < blocks.size(); i += 2) bhFree(heap, blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) bhFree(heap, blocks[i]);
  // Freeing every second block first and then the rest must merge all free space again, so one 200
  // KiB block fits.
  void* whole = bhAlloc(heap, 200 * 1024);  // everything merged back into one free block
  EXPECT_NE(whole, nullptr);
  bhFree(heap, whole);
  int32_t created = 0;
  void* named = bhCreate(heap, "Shared", 64, &created);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(created, 1);
  bhUnlock(heap);
  // bhCreate left the heap locked, hence the unlock before deleting, which again ignores case.
  bhDelete(heap, "shared");
  bhDestroy(heap);
  // After bhDestroy the heap refuses allocations.
  EXPECT_EQ(bhAlloc(heap, 16), nullptr);  // invalidated
}

}  // namespace
