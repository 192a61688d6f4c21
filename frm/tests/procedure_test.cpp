// frmDoProcedure: command texts, the program's and packages' procedures, failures.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "frm_test_util.h"
#include "plat/plat.h"
#include "runtime.h"
#include "support/test_home.h"

using namespace frmtest;

namespace {
// Set by reportArgs during a call, so tests can check the window after the call has returned.
uint32_t g_procWnd = 0;
bool g_procWndWasBase = false;

// Records the window and whether it was a live window at call time, the argument count, each
// argument as "argN", and whether argv[argc] is null.
int32_t reportArgs(uint32_t wnd, int32_t argc, char** argv, HQUIB data, int32_t result) {
  g_procWnd = wnd;
  g_procWndWasBase = plat::isWindow(wnd);
  quibSetNumeric(data, "argc", argc);
  for (int32_t i = 0; i < argc; ++i) quibSetString(data, ("arg" + std::to_string(i)).c_str(), argv[i]);
  quibSetString(data, "last", argv[argc] ? "not null" : "null");
  return result;
}

// forgetPackages drops cached package settings, so the next call reads the new file.
void writeIni(const char* fileName, const std::string& body) {
  std::ofstream(plat::homePath(fileName)) << body;
  frm::forgetPackages();
}

// Directory part of FRM_TEST_PACKAGE, used to build the pattern below.
std::string packageDir() {
  std::string path = FRM_TEST_PACKAGE;
  return path.substr(0, path.rfind('/'));
}
}  // namespace

// extern "C" keeps the exported names unmangled, so the command text can name them. The results 5
// and 6 tell the two procedures apart.
extern "C" int32_t FrmTestProc(uint32_t wnd, int32_t argc, char** argv, HQUIB, HQUIB data) {
  return reportArgs(wnd, argc, argv, data, 5);
}
// Exported only in upper case, so "=FrmUpper" is found only if the upper-case name is tried.
extern "C" int32_t FRMUPPER(uint32_t wnd, int32_t argc, char** argv, HQUIB, HQUIB data) {
  return reportArgs(wnd, argc, argv, data, 6);
}

struct ProcedureTest : ::testing::Test {
  void SetUp() override {
    useScript("");
    // Both spellings are removed, so no profile from an earlier test carries over.
    std::remove(plat::homePath("frm.ini").c_str());
    std::remove(plat::homePath("FRM.INI").c_str());
    frm::forgetPackages();
  }
  quib::Collection data = quib::Open("procdata");
};

// Either quote kind groups words, the other kind inside stays literal, an unclosed quote runs to
// the end, and leading blanks are skipped. argv[0] always carries the "=" prefix.
TEST_F(ProcedureTest, ProgramProcedureGetsCountAndVector) {
  struct Case {
    const char* command;
    std::vector<std::string> args;
  } cases[] = {
      {"=FrmTestProc a 'b c'", {"=FrmTestProc", "a", "b c"}},
      {"   =FrmTestProc \"a b\" c", {"=FrmTestProc", "a b", "c"}},
      {"=FrmTestProc 'it\"s'  x", {"=FrmTestProc", "it\"s", "x"}},
      {"=FrmTestProc 'unclosed quote", {"=FrmTestProc", "unclosed quote"}},
      {"FrmTestProc", {"=FrmTestProc"}},  // outside dialogs a bare name is the program's
  };
  for (const Case& c : cases) {
    // Emptied per case so argN items left from an earlier case cannot satisfy the checks.
    quibEmpty(data);
    EXPECT_EQ(frmDoProcedure(0, c.command, 0, data), 5) << c.command;
    EXPECT_EQ(quibGetNumeric(data, "argc"), int32_t(c.args.size())) << c.command;
    for (size_t i = 0; i < c.args.size(); ++i)
      EXPECT_EQ(text(data, ("arg" + std::to_string(i)).c_str()), c.args[i]) << c.command;
    EXPECT_EQ(text(data, "last"), "null");
  }
  // The call ran under a base window made for it and destroyed afterwards.
  EXPECT_TRUE(g_procWndWasBase);
  // g_procWnd was a window during the call but no longer is.
  EXPECT_FALSE(plat::isWindow(g_procWnd));
}

TEST_F(ProcedureTest, EntryPointTriedInUpperAndLowerCase) {
  EXPECT_EQ(frmDoProcedure(0, "=FrmUpper x", 0, data), 6);
  EXPECT_EQ(text(data, "arg0"), "=FrmUpper");
}

TEST_F(ProcedureTest, BaseWindowOfTheCallerIsUsed) {
  FRMWND base = frmCreateBaseWnd(0, "Caller", 0);
  ASSERT_NE(base, 0u);
  // The caller's base window is passed through and is not destroyed.
  EXPECT_EQ(frmDoProcedure(base, "=FrmTestProc", 0, data), 5);
  EXPECT_EQ(g_procWnd, base);
  EXPECT_TRUE(plat::isWindow(base));
  frmDestroyBaseWnd(base);
  EXPECT_FALSE(plat::isWindow(base));
}

TEST_F(ProcedureTest, PackageProceduresThroughFrmIniInAnyCase) {
  // Written as "frm.ini", read as "FRM.INI": profile names match without regard to case.
  writeIni("frm.ini", "[Package Maps]\nmapped=" + std::string(FRM_TEST_PACKAGE) +
                          "\n[Package Patterns]\npk*=" + packageDir() + "/libfrm_test_*age.so\n" +
                          "[Extensions]\nDefaultPackage=mapped\n");
  // "mapped" resolves through [Package Maps], and argv[0] keeps the whole command word.
  EXPECT_EQ(frmDoProcedure(0, "mapped|PkgProc one 'two three'", 0, data), 7);
  EXPECT_EQ(quibGetNumeric(data, "argc"), 3);
  EXPECT_EQ(text(data, "arg0"), "mapped|PkgProc");
  EXPECT_EQ(text(data, "arg2"), "two three");
  // "pkpack" matches the pk* pattern. The package exports only pkglower, so the lower-case name is
  // what resolves.
  EXPECT_EQ(frmDoProcedure(0, "pkpack|PKGLOWER", 0, data), 8);  // pattern, then lower case
  EXPECT_EQ(text(data, "arg0"), "pkpack|PKGLOWER");
  // An empty package name takes DefaultPackage, here "mapped".
  EXPECT_EQ(frmDoProcedure(0, "|PkgProc z", 0, data), 7);  // the default package
  EXPECT_EQ(text(data, "arg0"), "|PkgProc");
  // No message box was shown by any of these calls.
  EXPECT_EQ(countContaining("message"), 0u);
}

TEST_F(ProcedureTest, FailuresAreReportedAndGiveMinusOne) {
  // The program's file name appears in messages for procedures it lacks.
  std::string program = plat::programFileName();
  struct Case {
    const char* command;
    std::string message;
  } cases[] = {
      {"=a", "message \"FRM\" style=0 \"Command string for frmDoProcedure is unacceptable, value is\\n\\\"=a\\\".\" -> 1"},
      {"", "message \"FRM\" style=0 \"Command string for frmDoProcedure is unacceptable, value is\\n\\\"\\\".\" -> 1"},
      {"=NoSuchProc 1",
       "message \"FRM\" style=16 \"Entrypoint 'NoSuchProc' not found in module '" + program +
           "' for invoking procedure '=NoSuchProc'\" -> 1"},
      // Only the program's own exports are procedures, never a library's functions.
      {"=getpid",
       "message \"FRM\" style=16 \"Entrypoint 'getpid' not found in module '" + program +
           "' for invoking procedure '=getpid'\" -> 1"},
      {"|Anything",
       "message \"FRM\" style=16 \"Loading module of Procedure: No default package specified in configuration\" -> 1"},
      {"/nonexistent/pkg|Proc",
       "message \"FRM\" style=16 \"Loading module of Procedure, package='/nonexistent/pkg':\\nLoading "
       "DLL='/nonexistent/pkg.so' gives system error = 2\" -> 1"},
  };
  for (const Case& c : cases) {
    frmBatchClearRecord();
    EXPECT_EQ(frmDoProcedure(0, c.command, 0, data), -1) << c.command;
    EXPECT_TRUE(recorded(c.message)) << c.command << "\n" << record();
  }
  // A null command also fails, without a case of its own.
  EXPECT_EQ(frmDoProcedure(0, nullptr, 0, data), -1);
}

TEST_F(ProcedureTest, MissingEntryPointInPackage) {
  writeIni("FRM.INI", "[Package Maps]\npkg=" + std::string(FRM_TEST_PACKAGE) + "\n");
  EXPECT_EQ(frmDoProcedure(0, "pkg|Missing", 0, data), -1);
  // quibOpen is a function the package uses but does not export, so it is not taken as a
  // procedure.
  EXPECT_EQ(frmDoProcedure(0, "pkg|quibOpen", 0, data), -1);  // a library the package uses
  EXPECT_TRUE(recorded("message \"FRM\" style=16 \"Entrypoint 'Missing' not found in module '" +
                       std::string(FRM_TEST_PACKAGE) + "' for invoking procedure 'pkg|Missing'\" -> 1"))
      << record();
}
