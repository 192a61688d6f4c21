// The boxsim program on its pseudo-terminal, talked to through the platform's serial port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plat/serial.h"
#include "support/test_home.h"

// posix_spawn passes the test's own environment to the child.
extern char** environ;

namespace {

std::string readFile(const std::string& path) {
  // A missing file reads as empty, which start's polling treats as not ready yet.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Owns one spawned boxsim process. If stop was never called, the destructor kills it with SIGKILL
// and reaps it.
struct BoxProcess {
  pid_t pid = -1;
  std::string ptyPath;

  bool start(std::vector<std::string> args, const std::string& tag) {
    std::string pathFile = svxtest::testHome() + "/" + tag + ".path";
    // The old path file is removed first, so a file left over from an earlier run is never taken
    // as the new path.
    std::remove(pathFile.c_str());
    args.insert(args.begin(), BOXSIM_PROGRAM);
    args.push_back("--path-file");
    args.push_back(pathFile);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin and stdout go to /dev/null, and the path is taken from --path-file instead of stdout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The file is polled up to 500 times, 10 ms apart (about 5 s). The file counts only once it
    // ends in a newline, so a half-written path is never used.
    for (int i = 0; i < 500 && ptyPath.empty(); ++i) {
      std::string text = readFile(pathFile);
      if (!text.empty() && text.back() == '\n') ptyPath = text.substr(0, text.size() - 1);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !ptyPath.empty();
  }

  // Ends the program with sig and returns its exit status (-1 when it did not end normally).
  int stop(int sig = SIGTERM) {
    if (pid <= 0) return -1;
    // With sig 0 nothing is sent and stop only waits, which suits a program that was already told
    // to exit over the line.
    if (sig) kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~BoxProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Sends a command and collects its answer the way the link does: up to the prompt, and for
// binary reads until all 275 bytes are there. Empty when nothing arrives in time.
std::string transact(plat::SerialPort* port, const std::string& command, int timeoutMs = 2000) {
  // Input left over from an earlier answer is purged, so it cannot be mixed into this one.
  plat::serialPurge(port, plat::kPurgeRx);
  std::string line = command + "\r";
  EXPECT_EQ(plat::serialWrite(port, line.data(), line.size(), 1000), line.size());
  // A binary read is complete only at 275 bytes, because its raw data may itself contain '?'.
  bool binary = command.rfind("binread", 0) == 0 || command.rfind("b16read", 0) == 0;
  std::string got;
  for (;;) {
    // A timeout or a wait error returns whatever has arrived, which is empty when nothing came.
    if (plat::serialWait(port, timeoutMs) != 1) return got;
    char buf[1024];
    long n = plat::serialRead(port, buf, sizeof buf);
    if (n < 0) return got;
    got.append(buf, size_t(n));
    if (!got.empty() && got.back() == '?' && (!binary || got.size() >= 275)) return got;
  }
}

std::string halfBlockLine(uint32_t address, uint8_t value) {
  char head[32];
  std::snprintf(head, sizeof head, "ws40 %02x %02x %02x", address >> 16 & 255, address >> 8 & 255,
                address & 255);
  std::string line = head;
  char hex[4];
  std::snprintf(hex, sizeof hex, " %02x", value);
  // The line carries 128 copies of the value, one half block.
  for (int i = 0; i < 128; ++i) line += hex;
  return line;
}

TEST(BoxsimProgram, IdentifiesWritesReadsAndSavesOnSigterm) {
  std::string image = svxtest::testHome() + "/card-in.bin";
  std::string saved = svxtest::testHome() + "/card-out.bin";
  std::string log = svxtest::testHome() + "/box.log";
  std::ofstream(image, std::ios::binary) << "HAPPY card";
  BoxProcess box;
  ASSERT_TRUE(box.start({"--chip", "Am29F040B", "--image", image, "--save", saved, "--log", log},
                        "sigterm"));
  plat::SerialPort port;
  std::string err;
  ASSERT_TRUE(plat::serialOpen(&port, box.ptyPath, 57600, &err)) << err;

  EXPECT_EQ(transact(&port, "led green"), "led green\r\n?");
  // The AMD part reports its code 01A4 on id2 with sector byte 00.
  EXPECT_EQ(transact(&port, "id2"), "id201A400\r\n?");
  EXPECT_EQ(transact(&port, "cd"), "CD\r\nPresent\r\n?");
  std::string block = transact(&port, "read 00 00 00");
  ASSERT_EQ(block.size(), 573u);
  EXPECT_EQ(block.substr(28, 22), "48415050592063617264FF");  // "HAPPY card" then 0xFF
  EXPECT_EQ(transact(&port, "erase40"), "erase40\r\nErase ok\r\n?");
  std::string line = halfBlockLine(0x000080, 0x3C);
  EXPECT_EQ(transact(&port, line), line + "\r\n?");
  std::string bin = transact(&port, "binread 00 00 00");
  ASSERT_EQ(bin.size(), 275u);
  // After the erase, raw byte 16 (block offset 0) is 0xFF, and offset 128 holds the written 0x3C.
  EXPECT_EQ(uint8_t(bin[16]), 0xFF);
  EXPECT_EQ(uint8_t(bin[16 + 128]), 0x3C);

  // SIGTERM ends the program with status 0 after saving the full 0x80000-byte card.
  EXPECT_EQ(box.stop(SIGTERM), 0);
  std::string card = readFile(saved);
  ASSERT_EQ(card.size(), 0x80000u);
  EXPECT_EQ(uint8_t(card[0]), 0xFF);  // erased
  EXPECT_EQ(uint8_t(card[0x80]), 0x3C);
  std::string logText = readFile(log);
  // The log shortens a write line's data to "...".
  EXPECT_NE(logText.find("ws40 00 00 80 ..."), std::string::npos);
  EXPECT_NE(logText.find("# summary"), std::string::npos);
  EXPECT_NE(logText.find("half-blocks written 1"), std::string::npos);
}

TEST(BoxsimProgram, SilentAtTheWrongSpeedAndExitOnTheLine) {
  std::string saved = svxtest::testHome() + "/exit-out.bin";
  BoxProcess box;
  ASSERT_TRUE(box.start({"--speed", "460800", "--chip", "28F020", "--save", saved}, "speed"));
  plat::SerialPort port;
  ASSERT_TRUE(plat::serialOpen(&port, box.ptyPath, 115200, nullptr));
  // The box runs at 460800, so at 115200 it stays silent. The short 300 ms timeout keeps this case
  // quick.
  EXPECT_EQ(transact(&port, "version", 300), "");
  ASSERT_TRUE(plat::serialSetSpeed(&port, 460800));
  EXPECT_EQ(transact(&port, "version"), "version\r\nStevanox CardBox 7.02\r\n?");
  std::string exitLine = "exit\r";
  plat::serialWrite(&port, exitLine.data(), exitLine.size(), 1000);
  // The "exit" line ends the program by itself, so stop(0) only reaps it, and the 28F020 card is
  // saved at 0x40000 bytes.
  EXPECT_EQ(box.stop(0), 0);
  EXPECT_EQ(readFile(saved).size(), 0x40000u);
}

TEST(BoxsimProgram, SplitAnswersArriveWholeAcrossBursts) {
  BoxProcess box;
  // split=1 splits every answer into bursts 15 ms apart, and transact must join them back into
  // whole 573- and 275-byte answers.
  ASSERT_TRUE(box.start({"--faults", "split=1", "--seed", "7", "--burst-pause-ms", "15",
                         "--revision", "2"},
                        "split"));
  plat::SerialPort port;
  ASSERT_TRUE(plat::serialOpen(&port, box.ptyPath, 57600, nullptr));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(transact(&port, "read 00 01 00").size(), 573u);
    EXPECT_EQ(transact(&port, "binread 00 01 00").size(), 275u);
  }
  // SIGINT ends the program with status 0, just as SIGTERM does.
  EXPECT_EQ(box.stop(SIGINT), 0);
}

}  // namespace
