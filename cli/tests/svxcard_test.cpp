// Runs the built svxcard program and checks its output, error report and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef SVXCARD_PATH
#error "SVXCARD_PATH must name the svxcard program"
#endif

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs svxcard with the arguments; stdout and stderr are caught in files.
Outcome svxcard(const std::vector<std::string>& args) {
  char dir[] = "/tmp/svxcard-test-XXXXXX";
  Outcome r;
  if (!mkdtemp(dir)) return r;
  std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(SVXCARD_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("SVX_TEST_INHERIT_HOME", "1", 1);
    execv(SVXCARD_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir);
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
