// Dialog expressions: values, comparisons, functions, syntax errors and their reports, the
// workspace protocol, tag lists, external functions and damaged workspaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "expr.h"
#include "frm.h"

namespace {

// Collects everything the print hook writes. SetUp and each table case clear it, so a comparison
// covers only its own compile and evaluation.
std::string g_printed;

// Formats into a 4096-byte buffer and appends it. The return value is vsnprintf's count, which is
// the full length even when the text was cut short.
int capture(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  g_printed += buf;
  return n;
}

std::vector<std::string> g_reported;
// Collects the single-line reports used when no print hook is set.
void captureReport(const char* line) { g_reported.emplace_back(line); }

// A compiled expression in a buffer of exactly the size the compiler asked for.
struct Expr {
  std::vector<unsigned char> ws;
  int32_t status = -1;
  explicit Expr(const char* text) {
    // With no workspace, the compiler answers with the size it needs. Zero or a negative value,
    // which is -1 for a syntax error, is kept as the status, and nothing is compiled.
    int32_t need = frmEvalCompile(text, nullptr, 0);
    if (need <= 0) {
      status = need;
      return;
    }
    ws.resize(size_t(need));
    status = frmEvalCompile(text, ws.data(), uint32_t(need));
  }
  // Only a successful compile is freed. As the external-function tests show, freeing is what gives
  // back the module that compile acquired.
  ~Expr() {
    if (status == 0) frmEvalFree(ws.data());
  }
  void* data() { return ws.data(); }
};

// "Name=abc;N=10" -> values in the expression's tag order (absent: no value).
int32_t evalWith(Expr& e, const std::string& assignments) {
  // Splits on ';' and then on the first '='. For example, "N= 12x" gives name "N" and value "
  // 12x". An empty string gives no names.
  std::vector<std::string> names, values;
  size_t start = 0;
  while (start < assignments.size()) {
    size_t end = assignments.find(';', start);
    if (end == std::string::npos) end = assignments.size();
    std::string a = assignments.substr(start, end - start);
    size_t eq = a.find('=');
    names.push_back(a.substr(0, eq));
    values.push_back(a.substr(eq + 1));
    start = end + 1;
  }
  std::vector<const char*> inOrder;
  const char* const* tags = frmEvalTags(e.data());
  // The tag array ends in a null entry. Names are matched without regard to case, and a later
  // assignment to the same tag wins. A tag with no assignment gets a null value.
  for (size_t i = 0; tags && tags[i]; ++i) {
    const char* v = nullptr;
    for (size_t k = 0; k < names.size(); ++k)
      if (strcasecmp(names[k].c_str(), tags[i]) == 0) v = values[k].c_str();
    inOrder.push_back(v);
  }
  // Values are passed by position, so their order must be the expression's tag order, not the
  // order of the assignment string.
  return frmEvalV(e.data(), inOrder.data(), int32_t(inOrder.size()));
}

class ExprTest : public ::testing::Test {
 protected:
  // Both output hooks are pointed at the captures. TearDown sets them, and the external-function
  // hook, back to null so no test leaks its hooks into the next.
  void SetUp() override {
    g_printed.clear();
    g_reported.clear();
    frmSetEvalPrint(capture);
    frmexpr::setErrorReport(captureReport);
  }
  void TearDown() override {
    frmSetEvalPrint(nullptr);
    frmexpr::setErrorReport(nullptr);
    frmSetEvalExternals(nullptr);
  }
};

struct Case {
  const char* expression;
  const char* tags;    // "Tag=value;..." (a tag not listed has no value)
  int32_t result;      // of the evaluation; for a syntax error the compile result -1
  const char* report;  // everything printed; "" for nothing
};

// The literal 2147483648 does not fit in int32_t, so the minimum is written as a subtraction.
constexpr int32_t kMin = -2147483647 - 1;

// Arithmetic wraps and does not trap: "2147483647 + 1" gives kMin, and 65536 * 65536 gives 0.
// Dividing by zero yields 0, and division truncates toward zero, so -7 / 2 is -3. When one side is
// quoted, the comparison is textual, so "10" > "9" is false. An empty expression is true. In the
// reports, the caret's spaces after "EVAL: " equal the error's offset: "a = 1" puts it under the
// '=' at offset 2.
const Case kCases[] = {
    // Values and operators
    {"1 + 2 * 3", "", 7, ""},
    {"(1 + 2) * 3", "", 9, ""},
    {"7 / 0", "", 0, ""},
    {"7 % 0", "", 0, ""},
    {"- 3 + 5", "", 2, ""},
    {"!0 && 2", "", 1, ""},
    {"0 || 0", "", 0, ""},
    {"0 || 3", "", 1, ""},
    {"-7 / 2", "", -3, ""},
    {"-7 % 2", "", -1, ""},
    {"10 - 2 - 3", "", 5, ""},
    {"100 / 10 / 5", "", 2, ""},
    {"2 * -3", "", -6, ""},
    {"+ 5", "", 5, ""},
    {"- - 3", "", 3, ""},
    {"!!7", "", 1, ""},
    {"1 < 2 == 1", "", 1, ""},
    {"", "", 1, ""},
    {"   ", "", 1, ""},
    {"2147483647 + 1", "", kMin, ""},
    {"65536 * 65536", "", 0, ""},
    {"(-2147483647 - 1) / -1", "", kMin, ""},
    {"(-2147483647 - 1) % -1", "", 0, ""},
    {"99999999999", "", 2147483647, ""},
    {"'12' + 1", "", 13, ""},
    {"'7'", "", 7, ""},
    {"N + 1", "N= 12x", 13, ""},
    {"N", "N=abc", 0, ""},
    {"X + 1", "", 1, ""},
    // Text versus number comparison
    {"Name == 'ABC'", "Name=abc", 1, ""},
    {"N > 9", "N=10", 1, ""},
    {"N > '9'", "N=10", 0, ""},
    {"A > B", "A=10;B=9", 0, ""},
    {"10 > '9'", "", 0, ""},
    {"N == 5", "N=+5", 1, ""},
    {"N == 0", "N=-", 0, ""},
    {"E == 0", "E=", 1, ""},
    {"'_' < 'a'", "", 1, ""},
    {"'A' > '_'", "", 1, ""},
    {"'abc' != 'ABD'", "", 1, ""},
    {"N >= 10 && N <= 10", "N=10", 1, ""},
    // Functions
    {"within(5, 1, 5)", "", 0, ""},
    {"within(1, 1, 5)", "", 1, ""},
    {"ispattern(Code, 'A99')", "Code=B12", 1, ""},
    {"ispattern(Code, 'A99')", "Code=B1", 0, ""},
    {"ispattern(Code, 'A99')", "Code=B123", 0, ""},
    {"ispattern('b-x7', 'a-X9')", "", 1, ""},
    {"isdigit(E) && isempty(E)", "E=", 1, ""},
    {"isdigit('12a')", "", 0, ""},
    {"strstr('abcabc', 'ca')", "", 3, ""},
    {"strstr('abc', 'x')", "", 0, ""},
    {"strstr('', '')", "", 1, ""},
    {"stristr('ABC', 'b')", "", 2, ""},
    {"stristr('', '')", "", 0, ""},
    {"cond(0, 'yes', 'no') == 'no'", "", 1, ""},
    {"cond(1, 5, 'x')", "", 5, ""},
    {"strcmp('a', 'B')", "", 1, ""},
    {"strcmp('a', 'a')", "", 0, ""},
    {"stricmp('a', 'B')", "", -1, ""},
    {"streq('a', 'A')", "", 0, ""},
    {"strieq('a', 'A')", "", 1, ""},
    {"strlen('hello')", "", 5, ""},
    {"strlen(-7)", "", 2, ""},
    {"STRLEN ('ab')", "", 2, ""},
    {"isalpha('abZ')", "", 1, ""},
    {"isalpha('ab1')", "", 0, ""},
    {"isalnum('a1')", "", 1, ""},
    {"isdata('a 1')", "", 1, ""},
    {"isdata('a-1')", "", 0, ""},
    {"isspace('  ')", "", 1, ""},
    {"isspace(' x')", "", 0, ""},
    {"isnumber('-12')", "", 1, ""},
    {"isnumber('-')", "", 0, ""},
    {"isnumber('')", "", 1, ""},
    {"abs(-5)", "", 5, ""},
    {"abs(-2147483647 - 1)", "", kMin, ""},
    {"min(3, -2) + max(3, -2)", "", 1, ""},
    {"max(min(1, 2), abs(-4)) + 1", "", 5, ""},
    // Syntax errors: the report and its caret
    {"a = 1", "", -1, "EVAL: a = 1\nEVAL:   ^\nEVAL: bad character\n"},
    {"a & b", "", -1, "EVAL: a & b\nEVAL:   ^\nEVAL: bad character\n"},
    {"1 | 2", "", -1, "EVAL: 1 | 2\nEVAL:   ^\nEVAL: bad character\n"},
    {"1 )", "", -1, "EVAL: 1 )\nEVAL:   ^\nEVAL: bad character\n"},
    {"1, 2", "", -1, "EVAL: 1, 2\nEVAL:  ^\nEVAL: bad character\n"},
    {"(1, 2)", "", -1, "EVAL: (1, 2)\nEVAL:   ^\nEVAL: bad character\n"},
    {"1 # 2", "", -1, "EVAL: 1 # 2\nEVAL:   ^\nEVAL: bad character\n"},
    {"strlen('a', 'b')", "", -1,
     "EVAL: strlen('a', 'b')\nEVAL:                ^\nEVAL: wrong number of arguments in function call\n"},
    {"min(1)", "", -1, "EVAL: min(1)\nEVAL:      ^\nEVAL: wrong number of arguments in function call\n"},
    {"a+b+c+d+e+f+g+h+i+j+k", "", -1,
     "EVAL: a+b+c+d+e+f+g+h+i+j+k\nEVAL:                     ^\nEVAL: too many tags\n"},
    {"max(1,2,3,4,5,6,7,8,9,10,11)", "", -1,
     "EVAL: max(1,2,3,4,5,6,7,8,9,10,11)\nEVAL:                         ^\n"
     "EVAL: too many arguments in function call\n"},
    {"x == 'abc", "", -1, "EVAL: x == 'abc\nEVAL:      ^\nEVAL: unterminated string\n"},
    {"1 +", "", -1, "EVAL: 1 +\nEVAL:    ^\nEVAL: unexpected end of expression\n"},
    {"max(1,", "", -1, "EVAL: max(1,\nEVAL:       ^\nEVAL: unexpected end of expression\n"},
    {"(1 + 2", "", -1, "EVAL: (1 + 2\nEVAL:       ^\nEVAL: missing right parenthesis\n"},
    {"1 2", "", -1, "EVAL: 1 2\nEVAL:   ^\nEVAL: missing operator\n"},
    {"a (1)", "", -1, "EVAL: a (1)\nEVAL: ^\nEVAL: undefined external function\n"},
    {"1 * * 2", "", -1, "EVAL: 1 * * 2\nEVAL:     ^\nEVAL: missing operand\n"},
    {"()", "", -1, "EVAL: ()\nEVAL:  ^\nEVAL: missing operand\n"},
    {"!= 3", "", -1, "EVAL: != 3\nEVAL: ^\nEVAL: missing operand\n"},
    {"1 ! 2", "", -1, "EVAL: 1 ! 2\nEVAL:   ^\nEVAL: missing operator\n"},
    {"isempty(x) + foo(1)", "", -1,
     "EVAL: isempty(x) + foo(1)\nEVAL:              ^\nEVAL: undefined external function\n"},
};

TEST_F(ExprTest, CasesGiveTheirResultAndReport) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expression);
    g_printed.clear();
    Expr e(c.expression);
    // A nonzero compile status is itself the expected result. This is how the syntax-error rows
    // expect -1 without ever evaluating.
    int32_t result = e.status != 0 ? e.status : evalWith(e, c.tags);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(g_printed, c.report);
  }
}

// With no print hook, a compile error becomes one report line in the form "<message> in
// <expression>". With neither hook set, nothing is said, but the result is still -1.
TEST_F(ExprTest, WithoutPrintFunctionErrorsGoToTheErrorReport) {
  frmSetEvalPrint(nullptr);
  Expr bad("a = 1");
  EXPECT_EQ(bad.status, -1);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0], "bad character in a = 1");
  frmexpr::setErrorReport(nullptr);
  Expr quiet("1 +");  // neither is active: nothing is reported, still -1
  EXPECT_EQ(quiet.status, -1);
  EXPECT_EQ(g_printed, "");
}

TEST_F(ExprTest, WorkspaceSizeQueryThenCompile) {
  const char* text = "Name == 'x' && N > 2";
  int32_t need = frmEvalCompile(text, nullptr, 0);
  ASSERT_GT(need, 0);
  EXPECT_EQ(g_printed, "");  // asking is not an error

  std::vector<unsigned char> small(size_t(need) - 1, 0xAA);
  // A buffer one byte short returns the needed size again and prints a message. The 0xAA fill
  // proves that not a byte was written.
  EXPECT_EQ(frmEvalCompile(text, small.data(), uint32_t(small.size())), need);
  EXPECT_EQ(g_printed, "EVAL: need workspace of at least " + std::to_string(need) + " bytes\n");
  EXPECT_EQ(std::count(small.begin(), small.end(), 0xAA), ptrdiff_t(small.size()));  // untouched

  std::vector<unsigned char> ws(static_cast<size_t>(need));
  ASSERT_EQ(frmEvalCompile(text, ws.data(), uint32_t(ws.size())), 0);
  // The literal is split because "\03" would be read as a single octal escape. Split, it holds
  // Name="X" and N="3". Name matches 'x' without regard to case, and 3 > 2, so the result is 1.
  EXPECT_EQ(frmEval(ws.data(), "X\0" "3"), 1);
  // This workspace was compiled directly, not through Expr, so it must be freed by hand.
  frmEvalFree(ws.data());
}

TEST_F(ExprTest, TagListAndPackedValuesFollowFirstAppearance) {
  // B matches b without regard to case, so only four tags remain, each spelled as it first
  // appears.
  Expr e("b + A + B + _tag + @tag");
  ASSERT_EQ(e.status, 0);
  EXPECT_EQ(frmEvalTagCount(e.data()), 4);
  const char* const* tags = frmEvalTags(e.data());
  ASSERT_NE(tags, nullptr);
  std::vector<std::string> names;
  for (size_t i = 0; tags[i]; ++i) names.emplace_back(tags[i]);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "A", "_tag", "@tag"}));

  // Packed values are NUL-separated in tag order: b=1, A=20, _tag=300, @tag=4000. B reuses b's
  // value, so the sum is 1+20+1+300+4000.
  EXPECT_EQ(frmEval(e.data(), "1\0" "20\0" "300\0" "4000"), 1 + 20 + 1 + 300 + 4000);
  EXPECT_EQ(frmEval(e.data(), nullptr), 0);  // no values: every tag reads as empty

  // The compiled form is plain bytes: a copy answers with its own tag array.
  std::vector<unsigned char> copy(e.ws);
  const char* const* copied = frmEvalTags(copy.data());
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied[1], "A");
  // The tag pointers fall inside the copied bytes, which shows that the tag strings are stored
  // within the workspace itself.
  EXPECT_GE(reinterpret_cast<const unsigned char*>(copied[1]), copy.data());
  EXPECT_LT(reinterpret_cast<const unsigned char*>(copied[1]), copy.data() + copy.size());
}

TEST_F(ExprTest, RuntimeErrorReportListsTags) {
  Expr e("a + b");
  ASSERT_EQ(e.status, 0);
  // Damage the program: the last instruction becomes an unknown opcode.
  const size_t size = e.ws.size();
  svx::ByteSpan ws{e.ws.data(), size};
  uint32_t program = ws.view().u32le(frmexpr::kOffProgram);
  uint32_t words = ws.view().u32le(frmexpr::kOffProgramWords);
  // The word two before the end of the program is overwritten. Evaluation then gives 0 and a
  // report listing each tag, with b shown as NULL because its value is null.
  ws.put32le(program + (words - 2) * 4, 0xEE);
  const char* values[] = {"1", nullptr};
  EXPECT_EQ(frmEvalV(e.data(), values, 2), 0);
  EXPECT_EQ(g_printed, "EVAL: a + b\nEVAL: internal error\nTAGS: a=1\nTAGS: b=NULL\n");

  frmSetEvalPrint(nullptr);
  // Without a print hook, the same runtime error goes to the report in the form "<message> in
  // <expression>".
  EXPECT_EQ(frmEvalV(e.data(), values, 2), 0);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0], "internal error in a + b");
}

TEST_F(ExprTest, DamagedWorkspacesEvaluateToZero) {
  Expr e("strlen(x) + min(1, 2) * 'abc'");
  ASSERT_EQ(e.status, 0);
  // Every single-byte change of the compiled form is survived (the sanitizer build checks reads).
  for (size_t i = 0; i < e.ws.size(); ++i) {
    for (unsigned char v : {0x00, 0x01, 0x7F, 0xFF}) {
      std::vector<unsigned char> damaged(e.ws);
      damaged[i] = v;
      frmEvalV(damaged.data(), nullptr, 0);
      frmEvalTags(damaged.data());
    }
  }
  // An all-zero workspace evaluates to 0, has no tag array, and reports -1 tags. A null workspace
  // also evaluates to 0.
  unsigned char zeros[64] = {};
  EXPECT_EQ(frmEval(zeros, "1"), 0);
  EXPECT_EQ(frmEvalTags(zeros), nullptr);
  EXPECT_EQ(frmEvalTagCount(zeros), -1);
  EXPECT_EQ(frmEval(nullptr, nullptr), 0);
}

TEST_F(ExprTest, DeepNestingNeedsNoRecursion) {
  // 200000 groups around 1 give 1. 200000 minus signs, an even count, leave 5. 5000 nested abs
  // calls of -3 give 3.
  const int depth = 200000;
  std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
  Expr grouped(parens.c_str());
  ASSERT_EQ(grouped.status, 0);
  EXPECT_EQ(frmEvalV(grouped.data(), nullptr, 0), 1);

  std::string negations;
  for (int i = 0; i < depth; ++i) negations += "-";
  negations += "5";
  Expr negated(negations.c_str());
  ASSERT_EQ(negated.status, 0);
  EXPECT_EQ(frmEvalV(negated.data(), nullptr, 0), 5);

  std::string calls;
  for (int i = 0; i < 5000; ++i) calls += "abs(";
  calls += "-3" + std::string(5000, ')');
  Expr nested(calls.c_str());
  ASSERT_EQ(nested.status, 0);
  EXPECT_EQ(frmEvalV(nested.data(), nullptr, 0), 3);
}

// ---- External functions ----

struct Package {
  // Counts acquires and releases, so tests can check that every module taken is given back.
  int acquired = 0;
  int released = 0;
  bool available = true;
  std::vector<std::string> lookedUp;
};
Package g_package;
std::vector<std::string> g_lastArgs;
int g_lastArgc = -1;

// Records its arguments and returns the sum of their lengths, or -999 when the entry at argv[argc]
// is not null.
int32_t extJoinLength(int32_t argc, const char** argv) {
  g_lastArgc = argc;
  g_lastArgs.clear();
  int32_t total = 0;
  for (int32_t i = 0; i < argc; ++i) {
    g_lastArgs.emplace_back(argv[i]);
    total += int32_t(std::strlen(argv[i]));
  }
  return argv[argc] == nullptr ? total : -999;  // the vector must end in a null entry
}
int32_t extSeven(int32_t, const char**) { return 7; }

void* pkgAcquire(void* ctx) {
  auto* p = static_cast<Package*>(ctx);
  // Returning null makes any external call compile as an undefined external function.
  if (!p->available) return nullptr;
  ++p->acquired;
  return p;
}
// The module passed back must be the one acquire returned. Only the two decorated names resolve;
// any other name gives null.
FRMEVALFUNC pkgLookup(void* ctx, void* module, const char* name) {
  auto* p = static_cast<Package*>(ctx);
  EXPECT_EQ(module, ctx);
  p->lookedUp.emplace_back(name);
  if (std::strcmp(name, "_joinlen@8") == 0) return extJoinLength;
  if (std::strcmp(name, "_Seven@8") == 0) return extSeven;
  return nullptr;
}
void pkgRelease(void* ctx, void*) { ++static_cast<Package*>(ctx)->released; }

class ExternTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    g_package = Package{};
    FRMEVALEXTERNALS hook{pkgAcquire, pkgLookup, pkgRelease, &g_package};
    frmSetEvalExternals(&hook);
  }
};

TEST_F(ExternTest, CalledWithTextsAndCountModuleHeldUntilFree) {
  std::vector<unsigned char> ws;
  {
    Expr e("joinlen(12, 'ab', T, -3) + Seven() + joinlen()");
    ASSERT_EQ(e.status, 0);
    EXPECT_EQ(g_package.lookedUp,
              (std::vector<std::string>{"_joinlen@8", "_Seven@8", "_joinlen@8", "_Seven@8"}));
    // Asked once for the size query and once for the compile; the query's module went back.
    EXPECT_EQ(g_package.acquired, 2);
    EXPECT_EQ(g_package.released, 1);
    ws = e.ws;

    const char* values[] = {"xyz"};
    // T is "xyz", so the first joinlen adds 2+2+3+2 = 9. Seven() adds 7, and the empty joinlen()
    // adds 0, giving 16.
    EXPECT_EQ(frmEvalV(e.data(), values, 1), 2 + 2 + 3 + 2 + 7 + 0);
    EXPECT_EQ(g_lastArgc, 0);  // the last call made was joinlen()
    EXPECT_EQ(frmEvalV(e.data(), values, 1), 16);
  }
  // Leaving the block destroyed the Expr, and freeing it gave back the compile's module.
  EXPECT_EQ(g_package.released, 2);
  // A stale copy of a freed expression never reaches the functions.
  g_lastArgc = -1;
  // The copy still holds a freed expression. Evaluating it gives 0 and an internal-error report,
  // and joinlen is never called.
  EXPECT_EQ(frmEvalV(ws.data(), nullptr, 0), 0);
  EXPECT_EQ(g_lastArgc, -1);
  EXPECT_EQ(g_printed.find("EVAL: internal error\n") != std::string::npos, true);
  // Freeing the stale copy releases nothing, so the count stays at 2.
  frmEvalFree(ws.data());  // releasing a stale copy does nothing
  EXPECT_EQ(g_package.released, 2);
}

TEST_F(ExternTest, ArgumentsArePassedInOrder) {
  Expr e("joinlen(12, 'ab', T, -3)");
  ASSERT_EQ(e.status, 0);
  const char* values[] = {nullptr};
  EXPECT_EQ(frmEvalV(e.data(), values, 1), 6);
  // Numbers reach the function as text, and a tag with a null value arrives as an empty string.
  // That gives lengths 2+2+0+2 = 6.
  EXPECT_EQ(g_lastArgs, (std::vector<std::string>{"12", "ab", "", "-3"}));
}

TEST_F(ExternTest, UnknownFunctionOrMissingModuleIsUndefined) {
  Expr unknown("Seven() + nosuch(1)");
  // One unresolved name fails the whole compile. Any module acquired during the attempt is
  // released, which keeps acquires and releases equal.
  EXPECT_EQ(unknown.status, -1);
  EXPECT_NE(g_printed.find("EVAL: undefined external function\n"), std::string::npos);
  EXPECT_EQ(g_package.acquired, g_package.released);  // nothing is kept on failure

  g_package.available = false;
  Expr noModule("Seven()");
  EXPECT_EQ(noModule.status, -1);

  // With no hook installed at all, every external call is undefined.
  frmSetEvalExternals(nullptr);
  Expr noHook("Seven()");
  EXPECT_EQ(noHook.status, -1);
}

}  // namespace
