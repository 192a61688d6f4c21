// svxcard box cmd and box find, and the program svxfind, against the box emulator.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/link_fixtures.h"

namespace {

// A program of this build tree: $variable, else folder/name beside this test's folder.
std::string builtProgram(const char* variable, const char* folder, const char* name) {
  if (const char* env = std::getenv(variable); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / folder / name).string();
}

std::string svxcardProgram() { return builtProgram("SVX_SVXCARD", "cli", "svxcard"); }
std::string svxfindProgram() { return builtProgram("SVX_SVXFIND", "svxfind", "svxfind"); }

// A home of the program's own, so that it shares no collections with this process.
std::string childHome() {
  std::string home = svxtest::testHome() + "/svxcard-home";
  std::filesystem::create_directories(home);
  return home;
}

// Runs a program (svxcard unless told); its standard output and exit status. The port scan
// sees only what the settings of the child's home name.
std::string run(const std::string& args, int* status, const std::string& program = svxcardProgram()) {
  std::string cmd = "STEVANOX_HOME=" + childHome() + " STEVANOX_PORT_SCAN= " + program + " " + args + " 2>/dev/null </dev/null";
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
  plat::profileWriteString("Ports", "Com4", box.path.c_str(), (childHome() + "/" + plat::kSettingsFile).c_str());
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

// Maps COM1, COM2, ... of the child's settings to the devices, and nothing else.
void childPorts(const std::vector<std::string>& devices) {
  std::string ini = childHome() + "/" + plat::kSettingsFile;
  plat::profileWriteString("Ports", nullptr, nullptr, ini.c_str());
  for (size_t i = 0; i < devices.size(); ++i)
    plat::profileWriteString("Ports", ("Com" + std::to_string(i + 1)).c_str(), devices[i].c_str(), ini.c_str());
}

TEST(BoxCli, FindProbesOnePortOrSearchesThemAll) {
  if (!std::filesystem::exists(svxcardProgram()) || !std::filesystem::exists(linktest::boxsimProgram()))
    GTEST_SKIP() << "svxcard or the box emulator is not built";
  linktest::Boxsim silent({"--silent"}), box({"--speed", "460800"});
  ASSERT_FALSE(box.path.empty());
  childPorts({silent.path, box.path});
  int status = -1;
  EXPECT_EQ(run("box find --port " + box.path + " --type usb", &status), "Stevanox CardBox 7.02 on " + box.path + ", USB\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(run("box find --port com1", &status), "No Stevanox(3) device on com1, RS232 (-1)\n");
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(run("box find --auto --json", &status),
            "{\"found\":true,\"port\":\"Com2\",\"status\":\"Stevanox CardBox 7.02 on Com2, USB\",\"type\":\"USB\","
            "\"version\":\"Stevanox CardBox 7.02\"}\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(run("box find --auto --type RS232 --json", &status),
            "{\"found\":false,\"status\":\"No Stevanox(3) found!\"}\n");
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Without --port and --type the settings say where to look.
  plat::profileWriteString("Options", "Port", box.path.c_str(), (childHome() + "/" + plat::kSettingsFile).c_str());
  plat::profileWriteString("Options", "PortType", "USB", (childHome() + "/" + plat::kSettingsFile).c_str());
  EXPECT_EQ(run("box find", &status), "Stevanox CardBox 7.02 on " + box.path + ", USB\n");
  for (const char* bad : {"box find --type Serial", "box find --port", "box find extra"}) {
    run(bad, &status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << bad;
  }
  childPorts({});
}

TEST(Svxfind, SearchesEveryPortAndSaysByItsStatusWhetherABoxAnswered) {
  if (!std::filesystem::exists(svxfindProgram()) || !std::filesystem::exists(linktest::boxsimProgram()))
    GTEST_SKIP() << "svxfind or the box emulator is not built";
  linktest::Boxsim silent({"--silent"}), box({"--speed", "115200"});
  ASSERT_FALSE(box.path.empty());
  int status = -1;
  childPorts({silent.path, box.path});
  EXPECT_EQ(run("", &status, svxfindProgram()), "Stevanox CardBox 7.02 on Com2, RS232\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The tool's texts carry no error code; nothing found ends with status 3.
  childPorts({silent.path});
  EXPECT_EQ(run("", &status, svxfindProgram()), "No Stevanox(3) found!\n");
  EXPECT_EQ(WEXITSTATUS(status), 3);
  childPorts({});
}

}  // namespace
