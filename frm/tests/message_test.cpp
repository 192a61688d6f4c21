// Message boxes: limits, fallbacks, formatting, and texts by number.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "frm_test_util.h"
#include "plat/plat.h"

using namespace frmtest;

namespace {
// frmDoMessageVFmt takes a va_list rather than variadic arguments, so this wrapper builds one. It
// always uses owner 0, style 0 and title "V". va_end runs only after the call, because args is
// valid only until then.
int32_t viaVFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t r = frmDoMessageVFmt(0, 0, "V", format, args);
  va_end(args);
  return r;
}
}  // namespace

// Each test starts with an empty script and an empty record. With no answers scripted, every box
// is answered by its default button.
struct MessageTest : ::testing::Test {
  void SetUp() override { useScript(""); }
};

// Texts of up to 1024 bytes pass unchanged; 1025 bytes are replaced by a placeholder. A null or
// empty title becomes "Error" without an owner, and becomes the owner's title when there is one.
TEST_F(MessageTest, TitleAndTextLimitsAndFallbacks) {
  FRMWND owner = frmCreateBaseWnd(0, "Owner title", 0);
  struct Case {
    FRMWND owner;
    const char* title;
    std::string text;
    std::string line;
  } cases[] = {
      {0, "T", std::string(1024, 'x'), "message \"T\" style=64 \"" + std::string(1024, 'x') + "\" -> 1"},
      {0, "T", std::string(1025, 'x'), "message \"T\" style=64 \"(Text exceeds 1024 bytes)\" -> 1"},
      {0, nullptr, "t", "message \"Error\" style=64 \"t\" -> 1"},
      {0, "", "t", "message \"Error\" style=64 \"t\" -> 1"},
      {owner, nullptr, "t", "message \"Owner title\" style=64 \"t\" -> 1"},
  };
  // The record is cleared per case, so recorded() can match only the line this case produced.
  for (const Case& c : cases) {
    frmBatchClearRecord();
    EXPECT_EQ(frmDoMessage(c.owner, 64, c.title, c.text.c_str()), 1);
    EXPECT_TRUE(recorded(c.line)) << record();
  }
  std::string title255(255, 't'), title256(256, 't');
  frmBatchClearRecord();
  // A null text is shown as "Message". A 255-byte title passes, while a 256-byte title is replaced
  // by its placeholder.
  frmDoMessage(0, 0, title255.c_str(), nullptr);
  frmDoMessage(0, 0, title256.c_str(), "x");
  EXPECT_TRUE(recorded("message \"" + title255 + "\" style=0 \"Message\" -> 1")) << record();
  EXPECT_TRUE(recorded("message \"(Title exceeds 255 bytes)\" style=0 \"x\" -> 1")) << record();
  // The handle stays in owner after this, so the next call gets a handle that no longer names a
  // window.
  frmDestroyBaseWnd(owner);
  // An owner that is not a window.
  EXPECT_EQ(frmDoMessage(owner, 0, "T", "t"), -1);
}

// Scripted answers are taken in order: 7 for the first box and 2 for the second. The last two
// boxes find the script used up and take their default button. With 0x100 that is the second
// button (7); otherwise it is the first (6).
TEST_F(MessageTest, AnswersComeFromTheScriptOrTheDefaultButton) {
  useScript("answer 7\nanswer 2\n");
  EXPECT_EQ(frmDoMessage(0, 4, "Q", "Yes or no?"), 7);
  EXPECT_EQ(frmDoMessage(0, 1, "Q", "OK or cancel?"), 2);
  EXPECT_EQ(frmDoMessage(0, 4 | 0x100, "Q", "Default no"), 7);  // second button is the default
  EXPECT_EQ(frmDoMessage(0, 3, "Q", "Yes, no, cancel"), 6);
  // Other modules' boxes go through the same presenter.
  EXPECT_EQ(plat::messageBox(0, "from plat", "P", 0), 1);
  EXPECT_TRUE(recorded("message \"P\" style=0 \"from plat\" -> 1"));
}

TEST_F(MessageTest, FormattedAndSubstitutedTexts) {
  EXPECT_EQ(frmDoMessageFmt(0, 48, "F", "%d designs in %s", 3, "work"), 1);
  EXPECT_TRUE(recorded("message \"F\" style=48 \"3 designs in work\" -> 1"));
  viaVFmt("%s-%u", "v", 9u);
  EXPECT_TRUE(recorded("message \"V\" style=0 \"v-9\" -> 1"));
  // The formatted text is cut at 2,047 characters, then the text limit applies.
  frmBatchClearRecord();
  // The 3000 characters are first cut to 2047. That is still over 1024 bytes, so the placeholder
  // replaces the whole text.
  frmDoMessageFmt(0, 0, "F", "%s", std::string(3000, 'y').c_str());
  EXPECT_TRUE(recorded("message \"F\" style=0 \"(Text exceeds 1024 bytes)\" -> 1"));

  auto q = quib::Open("subst");
  quibSetString(q, "Name", "Rose");
  // "!Name." is replaced by the item Name, and "!!" gives one "!". With no collection (0), the
  // text is shown unchanged.
  frmDoMessageSubst(0, 0, "S", "Design !Name. is ready!!", q);
  EXPECT_TRUE(recorded("message \"S\" style=0 \"Design Rose is ready!\" -> 1")) << record();
  frmDoMessageSubst(0, 0, "S", "As !Name. is", 0);
  EXPECT_TRUE(recorded("message \"S\" style=0 \"As !Name. is\" -> 1"));
}

TEST_F(MessageTest, TextsByNumber) {
  char buf[64];
  // The returned 29 is the length of the copied string. An unknown number gives 0.
  EXPECT_EQ(frmLoadString(901, buf, sizeof buf), 29u);
  EXPECT_STREQ(buf, "Enter the name of the design:");
  EXPECT_EQ(frmLoadString(99999, buf, sizeof buf), 0u);

  // The title and the text are both given by number.
  frmDoMessageEx(0, 64, 1, 902);
  EXPECT_TRUE(recorded("message \"Stevanox\" style=64 \"Line one\\nline two\" -> 1")) << record();
  // A number without a string is never taken for a pointer: it shows a placeholder.
  frmDoMessageEx(0, 16, 54321, 0x12345678);
  // The placeholder shows the text number in decimal: 0x12345678 appears as 305419896.
  EXPECT_TRUE(recorded("message \"(text 54321 missing)\" style=16 \"(text 305419896 missing)\" -> 1")) << record();
  // Literal texts go their own way.
  frmDoMessageExRef(0, 0, FRMTEXTREF{2, nullptr}, FRMTEXTREF{0, "literal text"});
  EXPECT_TRUE(recorded("message \"Error\" style=0 \"literal text\" -> 1"));
  // The two numbered texts are joined into one body.
  frmDoMessageEx4(0, 0, 3, 904, 0, 905, 0);
  EXPECT_TRUE(recorded("message \"Warning\" style=0 \"Part A. Part B.\" -> 1")) << record();
  // Text 903 serves as a format, filled with 5 and "ten".
  frmDoMessageFmtEx(0, 0, 4, 903, 5, "ten");
  EXPECT_TRUE(recorded("message \"Information\" style=0 \"Size 5 of ten\" -> 1")) << record();
}

TEST_F(MessageTest, ModuleHandles) {
  // A null name gives the program's own module, an empty name gives the same handle, and an
  // unknown package gives null.
  EXPECT_NE(frmGetModuleHandle(nullptr), nullptr);
  EXPECT_EQ(frmGetModuleHandle(""), frmGetModuleHandle(nullptr));
  EXPECT_EQ(frmGetModuleHandle("not-loaded-package"), nullptr);
}

// What a person reads on stderr: caption and text, and a question's answer; the style number and
// the return code only at the verbose level, where every record line is echoed.
TEST(MessageEcho, ReadableUnlessVerbose) {
  const std::string err = plat::homePath("echo.txt");
  // Echo level 0 prints nothing, 1 prints readable lines with the answer after an arrow, and 2
  // prints the raw record line.
  struct Case {
    int32_t echo;
    uint32_t style;
    const char* script;
    std::string shown;
  } cases[] = {
      {1, 0x24, "answer 6\n", "Write card: Write the designs? \u2192 Yes\n"},
      {1, 0x21, "answer 2\n", "Write card: Write the designs? \u2192 Cancel\n"},
      {1, 0x40, "", "Write card: Write the designs?\n"},
      {2, 0x24, "answer 7\n", "message \"Write card\" style=36 \"Write the designs?\" -> 7\n"},
      {0, 0x24, "answer 6\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_EQ(frmUseBatchPresenter(c.script, c.echo), 1);
    // Flushing before redirecting keeps earlier buffered stderr output out of the capture file.
    std::fflush(stderr);
    // A copy of descriptor 2 is kept so stderr can be put back after the box.
    const int saved = dup(2);
    FILE* f = std::fopen(err.c_str(), "w");
    ASSERT_NE(f, nullptr);
    dup2(fileno(f), 2);
    frmDoMessage(0, c.style, "Write card", "Write the designs?");
    // A second flush pushes the box's output into the file before stderr is restored.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(f);
    std::ifstream in(err);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.shown);
  }
  // Leaves a silent presenter behind, so later tests print nothing.
  frmUseBatchPresenter("", 0);
}
