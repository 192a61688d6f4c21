// Path helpers: a dot counts only in the last component, and extensions ignore case.
#include <gtest/gtest.h>

#include <string>

#include "plat/plat.h"

namespace {

// Only the last component can hold an extension. A name starting with a dot gives an empty base,
// and a trailing dot gives an empty extension that replaceExtension drops.
TEST(Path, TakesNamesApartAtTheLastComponent) {
  struct Case {
    const char* path;
    const char* file;
    const char* base;
    const char* ext;
    const char* replaced;  // extension replaced by "pec"
  } cases[] = {
      {"/d/Rose.PES", "Rose.PES", "Rose", "PES", "/d/Rose.pec"},
      {"Rose", "Rose", "Rose", "", "Rose.pec"},
      {"a.b/c.d/rose", "rose", "rose", "", "a.b/c.d/rose.pec"},  // dots of folders don't count
      {"/d/rose.tar.gz", "rose.tar.gz", "rose.tar", "gz", "/d/rose.tar.pec"},
      {"/d/.pes", ".pes", "", "pes", "/d/.pec"},
      {"/d/rose.", "rose.", "rose", "", "/d/rose.pec"},
      {"/d/", "", "", "", "/d/.pec"},
      {"", "", "", "", ".pec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(plat::fileName(c.path), c.file);
    EXPECT_EQ(plat::baseName(c.path), c.base);
    EXPECT_EQ(plat::extension(c.path), c.ext);
    EXPECT_EQ(plat::replaceExtension(c.path, "pec"), c.replaced);
  }
}

// extensionIs matches the whole extension ignoring case, so "pe" fails against "pes", a null
// extension fails, and a dot in a folder name never counts.
TEST(Path, ComparesWithoutRegardToCase) {
  EXPECT_TRUE(plat::extensionIs("/d/Rose.PeS", "pes"));
  EXPECT_FALSE(plat::extensionIs("/d.pes/rose", "pes"));
  EXPECT_FALSE(plat::extensionIs("/d/rose.pes", "pe"));
  EXPECT_FALSE(plat::extensionIs("/d/rose.pes", nullptr));
  EXPECT_TRUE(plat::equalsNoCase("SnS1", "sns1"));
  EXPECT_FALSE(plat::equalsNoCase("SnS1", "SnS"));
  EXPECT_TRUE(plat::equalsNoCase("", ""));
}

}  // namespace
