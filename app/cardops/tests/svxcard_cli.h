// Running svxcard from the card operation tests, as a person runs it: the program of this
// build tree, in the test's own home, its output dropped; the exit status.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cardcli {

inline std::string svxcardProgram() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path().parent_path() / "cli" / "svxcard").string();
}

inline int svxcard(const std::string& args) {
  const std::string cmd = "SVX_TEST_INHERIT_HOME=1 " + svxcardProgram() + " " + args + " 2>/dev/null >/dev/null";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cardcli
