// svxcard box cmd against the box emulator: each answer printed as it comes.
#include <gtest/gtest.h>

#include <cstdio>

#include "link_fixtures.h"

namespace {

std::string svxcardProgram() {
  if (const char* env = std::getenv("SVX_SVXCARD"); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "cli" / "svxcard").string();
}

// A home of the program's own, so that it shares no collections with this process.
std::string childHome() {
  std::string home = svxtest::testHome() + "/svxcard-home";
  std::filesystem::create_directories(home);
  return home;
}

// Runs the program; its standard output and exit status.
std::string run(const std::string& args, int* status) {
  std::string cmd = "STEVANOX_HOME=" + childHome() + " " + svxcardProgram() + " " + args + " 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = p ? pclose(p) : -1;
  return out;
}

TEST(BoxCli, SendsEachTextAndPrintsEachAnswer) {
  if (!std::filesystem::exists(svxcardProgram()) || !std::filesystem::exists(linktest::boxsimProgram()))
    GTEST_SKIP() << "svxcard or the box emulator is not built";
  linktest::Boxsim box({"--speed", "any"});
  ASSERT_FALSE(box.path.empty());
  int status = -1;
  EXPECT_EQ(run("box cmd --port " + box.path + " version bits", &status),
            "version\r\nStevanox CardBox 7.02\r\n?\nbits\r\n8\r\n?\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  plat::profileWriteString("Ports", "Com4", box.path.c_str(), (childHome() + "/Stevanox.ini").c_str());
  EXPECT_EQ(run("box cmd --port com4 model", &status), "model\r\nCard box, rev. 2\r\n?\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Control words are passed on without waiting for an answer.
  EXPECT_EQ(run("box cmd --port com4 bits speed bits quit bits", &status), "bits\r\n8\r\n?\nbits\r\n8\r\n?\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  run("box cmd --port COM8 version", &status);  // nothing mapped there: cannot open
  EXPECT_EQ(WEXITSTATUS(status), 1);
  run("box cmd version", &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
