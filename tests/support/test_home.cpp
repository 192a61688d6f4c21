// Gives every test process a home folder of its own, so tests run in parallel and never touch
// a person's settings or shared area. A child process started by a test keeps its parent's
// home when SVX_TEST_INHERIT_HOME=1 is in its environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/plat.h"
#include "support/test_home.h"

namespace svxtest {

namespace {
std::string g_home;

struct HomeEnvironment : ::testing::Environment {
  void TearDown() override {
    if (!g_home.empty() && !std::getenv("SVX_TEST_KEEP_HOME")) {
      std::error_code ec;
      std::filesystem::remove_all(g_home, ec);
    }
  }
};

struct Installer {
  Installer() {
    const char* inherit = std::getenv("SVX_TEST_INHERIT_HOME");
    const char* current = std::getenv("STEVANOX_HOME");
    if (inherit && *inherit == '1' && current && *current) {
      g_home = current;
      return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "svx-test-XXXXXX").string();
    if (char* made = mkdtemp(tmpl.data())) g_home = made;
    setenv("STEVANOX_HOME", g_home.c_str(), 1);
    // Port lists hold only what a test names, never the machine's own serial devices.
    setenv("STEVANOX_PORT_SCAN", "", 0);
    plat::resetHome();
    ::testing::AddGlobalTestEnvironment(new HomeEnvironment);
  }
};
Installer g_installer;
}  // namespace

const std::string& testHome() { return g_home; }

}  // namespace svxtest
