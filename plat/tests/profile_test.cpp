/*
 * Tests the INI profile store and the registry built on it. Relative file names resolve in the
 * home ignoring case, while absolute paths are used as given. Reads trim spaces and strip quotes,
 * and section and key names ignore case. Writes keep comments, blank lines and order, refuse text
 * that would break a line, and lose nothing when several forked processes write one file at once.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/plat.h"
#include "support/test_home.h"

namespace {

// Binary mode keeps the \r\n endings of the text exactly as given.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string get(const char* section, const char* key, const char* file, const char* def = "") {
  char buf[256];
  plat::profileGetString(section, key, def, buf, sizeof buf, file);
  return buf;
}

// Walks a list of NUL-ended strings that ends at an empty one, so "x\0y\0\0" gives "x|y|".
std::string listOf(const char* buf) {
  std::string out;
  for (const char* p = buf; *p; p += std::strlen(p) + 1) out += std::string(p) + "|";
  return out;
}

// The first of two keys differing only in case wins, a commented key is absent, and "Other" under
// "[ options ]" is not found under Options.
TEST(Profile, ReadsWithThePlatformsRules) {
  writeFile(plat::homePath("read.ini"),
            "; comment\n"
            "[Options]\n"
            "  Port =  COM2  \n"
            "port=second\n"
            ";Baud=1\n"
            "Quoted=\"  spaced \"\n"
            "Number= -42xyz\n"
            "Empty=\n"
            "\n"
            "[ options ]\n"
            "Other=shadowed\n"
            "[Crlf]\r\n"
            "A=1\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"options", "PORT", "COM2"},      {"OPTIONS", "port", "COM2"},
      {"Options", "Baud", "dflt"},      {"Options", "Quoted", "  spaced "},
      {"Options", "Other", "dflt"},     {"Options", "Empty", ""},
      {"Crlf", "a", "1"},               {"Missing", "Port", "dflt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(get(c.section, c.key, "READ.INI", "dflt"), c.want) << c.section << "/" << c.key;
  // profileGetInt reads a leading number and ignores the rest, so "-42xyz" gives -42 and "COM2"
  // gives 0. An empty value or a missing key gives the default.
  EXPECT_EQ(plat::profileGetInt("Options", "Number", 7, "read.ini"), -42);
  EXPECT_EQ(plat::profileGetInt("Options", "Port", 7, "read.ini"), 0);
  EXPECT_EQ(plat::profileGetInt("Options", "Empty", 7, "read.ini"), 7);
  EXPECT_EQ(plat::profileGetInt("Options", "None", 7, "read.ini"), 7);
  EXPECT_EQ(plat::profileGet("options", "port", "d", "read.ini"), "COM2");
  // Even the default has its trailing spaces trimmed when the file is absent.
  EXPECT_EQ(get("Options", "None", "absent.ini", "trailing   "), "trailing");
}

// Three spellings of one name reach the same frm.ini, and keys keep the order they were written
// in.
TEST(Profile, FileNamesInTheHomeIgnoreCase) {
  ASSERT_TRUE(plat::profileWriteString("Package Patterns", "Name", "one", "frm.ini"));
  EXPECT_TRUE(plat::profileWriteString("Package Patterns", "Other", "two", "FRM.INI"));
  EXPECT_TRUE(plat::profileWriteString("Package Patterns", "Third", "three", "Frm.ini"));
  EXPECT_EQ(get("package patterns", "name", "FRM.INI"), "one");
  EXPECT_EQ(get("package patterns", "other", "frm.ini"), "two");
  EXPECT_EQ(readFile(plat::homePath("frm.ini")), "[Package Patterns]\nName=one\nOther=two\nThird=three\n");
  EXPECT_EQ(plat::resolveNoCase(plat::home(), "fRm.InI"), plat::homePath("frm.ini"));
}

// X repeats x and the later [a] repeats [A], so neither is listed. The count leaves out the final
// NUL, as in 4 for "x\0y\0".
TEST(Profile, ListsKeysAndSectionsAndCutsCopies) {
  writeFile(plat::homePath("list.ini"), "[A]\nx=1\ny=2\nX=3\n[B]\n[a]\nz=9\n");
  char buf[64];
  EXPECT_EQ(plat::profileGetString("A", nullptr, "", buf, sizeof buf, "list.ini"), 4u);
  EXPECT_EQ(listOf(buf), "x|y|");
  EXPECT_EQ(plat::profileGetString(nullptr, nullptr, "", buf, sizeof buf, "list.ini"), 4u);
  EXPECT_EQ(listOf(buf), "A|B|");
  EXPECT_EQ(plat::profileGetString("B", nullptr, "", buf, sizeof buf, "list.ini"), 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(plat::profileKeys("a", "list.ini"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(plat::profileSections("list.ini"), (std::vector<std::string>{"A", "B"}));

  // A list that doesn't fit is cut on the buffer and still ends in two NULs.
  char small[4] = {'#', '#', '#', '#'};
  // A list cut to fit four bytes keeps "x" and reports 2.
  EXPECT_EQ(plat::profileGetString("A", nullptr, "", small, sizeof small, "list.ini"), 2u);
  EXPECT_EQ(std::string(small, 4), std::string("x\0\0\0", 4));
  // A value is cut to size - 1.
  char three[3];
  // A value or default is cut to size - 1, as in "lo" from "long default", and its length is
  // returned.
  EXPECT_EQ(plat::profileGetString("A", "x", "", three, sizeof three, "list.ini"), 1u);
  EXPECT_EQ(plat::profileGetString("A", "none", "long default", three, sizeof three, "list.ini"), 2u);
  EXPECT_STREQ(three, "lo");
}

// Rewriting a key takes the new spelling of its name. An added key goes after the last key of its
// section, ahead of the blank line, and a new section is appended after a blank line.
TEST(Profile, WritesReplaceDeleteAndKeepTheRest) {
  writeFile(plat::homePath("w.ini"), "; keep me\n[S]\nk=1\n\n[T]\nq=2\n");
  EXPECT_TRUE(plat::profileWriteString("s", "K", "new", "w.ini"));
  EXPECT_TRUE(plat::profileWriteString("S", "added", "3", "w.ini"));
  EXPECT_TRUE(plat::profileWriteString("U", "u", "4", "w.ini"));
  EXPECT_EQ(readFile(plat::homePath("w.ini")),
            "; keep me\n[S]\nK=new\nadded=3\n\n[T]\nq=2\n\n[U]\nu=4\n");
  // A null value deletes the key, and a null key deletes the whole section.
  EXPECT_TRUE(plat::profileWriteString("S", "k", nullptr, "w.ini"));
  EXPECT_EQ(get("S", "k", "w.ini", "gone"), "gone");
  EXPECT_TRUE(plat::profileWriteString("T", nullptr, nullptr, "w.ini"));
  EXPECT_EQ(plat::profileSections("w.ini"), (std::vector<std::string>{"S", "U"}));
  // Line breaks would change the file's structure.
  EXPECT_FALSE(plat::profileWriteString("S", "k", "a\n[Evil]", "w.ini"));
  // A key holding '=' is refused like a value holding a line break.
  EXPECT_FALSE(plat::profileWriteString("S", "a=b", "1", "w.ini"));
  // Deleting from a file that doesn't exist creates nothing.
  EXPECT_TRUE(plat::profileWriteString("S", "k", nullptr, "never.ini"));
  EXPECT_NE(access(plat::homePath("never.ini").c_str(), F_OK), 0);
  // An absolute path is used as given.
  std::string abs = plat::homePath("Abs.Ini");
  EXPECT_TRUE(plat::profileWriteString("S", "k", "v", abs.c_str()));
  EXPECT_EQ(get("S", "k", abs.c_str()), "v");
  EXPECT_FALSE(plat::profileWriteString("S", "k", "v", "/nonexistent-folder/x.ini"));
}

// Four children each write 25 distinct keys to one file, and all 100 must be there afterwards, so
// no write may overwrite another's.
TEST(Profile, ConcurrentWritersLoseNothing) {
  unlink(plat::homePath("race.ini").c_str());
  constexpr int kChildren = 4, kWrites = 25;
  pid_t pids[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    pids[c] = fork();
    if (pids[c] == 0) {
      for (int i = 0; i < kWrites; ++i) {
        std::string key = "k" + std::to_string(c) + "_" + std::to_string(i);
        if (!plat::profileWriteString("Race", key.c_str(), "1", "race.ini")) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(plat::profileKeys("Race", "race.ini").size(), size_t{kChildren * kWrites});
}

// A registry key becomes a section of registry.ini in the home. Creating it adds an empty section,
// where the default value "" stays unset until written, and value names ignore case.
TEST(Registry, RoundTripAndDefaultValue) {
  const std::string key = "HKEY_CLASSES_ROOT\\SOFTWARE\\VARDEN\\QUIB32\\SHAREDMEM\\QuibBaseAddress";
  std::string value;
  unlink(plat::homePath("registry.ini").c_str());
  EXPECT_FALSE(plat::registryGet(key, "", &value));
  EXPECT_TRUE(plat::registryCreateKey(key));
  EXPECT_FALSE(plat::registryGet(key, "", &value));
  EXPECT_EQ(plat::profileSections("registry.ini"), (std::vector<std::string>{key}));
  EXPECT_TRUE(plat::registrySet(key, "", "40000000"));
  EXPECT_TRUE(plat::registrySet(key, "Named", ""));
  ASSERT_TRUE(plat::registryGet(key, "", &value));
  EXPECT_EQ(value, "40000000");
  ASSERT_TRUE(plat::registryGet(key, "named", &value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(plat::registrySet(key, "x", "two\nlines"));
}

}  // namespace
