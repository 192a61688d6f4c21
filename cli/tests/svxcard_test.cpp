// Runs the built svxcard program and checks its output, error report and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "svxcard_run.h"
#include "support/test_home.h"

#ifndef SVXCARD_PATH
#error "SVXCARD_PATH must name the svxcard program"
#endif

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs svxcard with the arguments; stdout and stderr are caught in files of the test's home.
Outcome svxcard(const std::vector<std::string>& args) {
  const std::string out = svxtest::testHome() + "/svxcard.stdout", err = svxtest::testHome() + "/svxcard.stderr";
  Outcome r;
  r.status = svxtest::runSvxcard(args, out, err);
  r.out = svxtest::readAll(out);
  r.err = svxtest::readAll(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

TEST(SvxcardEval, PrintsTheResult) {
  Outcome r = svxcard({"eval", "1 + 2 * 3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "7\n");
  EXPECT_EQ(r.err, "");

  r = svxcard({"eval", "Name == 'ABC' && n > 9", "name=abc", "N=10"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n");

  r = svxcard({"eval", "isempty(Missing) + -3"});  // a tag not given has no value
  EXPECT_EQ(r.out, "-2\n");
}

TEST(SvxcardEval, CompileErrorReportsOnStderrAndExitsOne) {
  Outcome r = svxcard({"eval", "a = 1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "EVAL: a = 1\nEVAL:   ^\nEVAL: bad character\n");
}

TEST(SvxcardEval, UsageErrors) {
  EXPECT_EQ(svxcard({"eval"}).status, 2);
  Outcome r = svxcard({"eval", "1", "novalue"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("TAG=VALUE"), std::string::npos);
  EXPECT_EQ(svxcard({"nosuchcommand"}).status, 2);
}

TEST(Svxcard, HelpAndVersion) {
  Outcome help = svxcard({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("eval EXPRESSION [TAG=VALUE ...]"), std::string::npos);
  Outcome version = svxcard({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("svxcard ", 0), 0u);
}

}  // namespace
