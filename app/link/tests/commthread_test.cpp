// The communication thread against the box emulator and a scripted box on pseudo-terminals,
// and the response rules on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "link/boxmessage.h"
#include "link_fixtures.h"

using namespace svx::link;

using namespace linktest;

namespace {

// The emulator's whole answer to "version\r": the echo with its line end, the version text with
// its line end, then the "?" prompt.
constexpr const char* kVersionAnswer = "version\r\nStevanox CardBox 7.02\r\n?";

// Runs only when the box emulator is built; each test maps its own ports and starts its own link.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(boxsimProgram())) GTEST_SKIP() << "no box emulator at " << boxsimProgram();
    // msgReceive returns 0 while it took a message, so each queue is drained until empty and an
    // earlier test's leftovers cannot be taken for an answer here.
    for (const char* q : {"Svx", "Stevanox", "CommThread"})
      while (msgReceive(q, 0, 1, nullptr) == 0) {
      }
    // With no BaudRate key the port type chooses the rate (USB starts at 460800 below), so no test
    // inherits another's rate.
    plat::profileWriteString("Options", "BaudRate", nullptr, plat::kSettingsFile);
  }
  void TearDown() override {
    // Some tests end the thread themselves; quitting is needed only when it still runs.
    if (CurrentLinkStatus().connected) quitLink();
  }
};

// ---- response rules ----

Response collect(const std::vector<std::string>& pieces, bool* complete) {
  // Feeds the pieces in order as separate arrivals; complete reports only the last piece's result.
  Response r;
  *complete = false;
  for (const std::string& p : pieces) *complete = ResponseAppend(&r, reinterpret_cast<const uint8_t*>(p.data()), p.size());
  return r;
}

TEST(ResponseRules, CompletionAndBufferLimits) {
  std::string data(256, '?');
  std::string bin = "binread 00 00 00" + data + "\r\n?";
  // 16 characters of command, 256 of data and "\r\n?": a binary answer is complete by its length,
  // so a "?" inside the data never ends it.
  ASSERT_EQ(bin.size(), 275u);
  std::string wide = "b16read 00 00 00" + data + "\r\n?";
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    bool complete;
    size_t length;
  } cases[] = {
      {"prompt ends it", {"id0\r\n01A4", "00\r\n?"}, true, 14},
      {"no prompt yet", {"id0\r\n01"}, false, 7},
      {"empty read never ends", {"version\r\n?", ""}, false, 10},
      {"binary with ? at a burst end", {bin.substr(0, 40), bin.substr(40)}, true, 275},
      {"binary first burst ends with ?", {bin.substr(0, 40)}, false, 40},
      {"16-bit binary likewise", {wide.substr(0, 100), wide.substr(100)}, true, 275},
      {"binary too short", {"binread 00 00 00\r\nUnknown command\r\n?"}, false, 36},
  };
  for (const Case& c : cases) {
    bool done = false;
    Response r = collect(c.pieces, &done);
    EXPECT_EQ(done, c.complete) << c.what;
    EXPECT_EQ(r.length, c.length) << c.what;
    // Every case checks that the text is zero-terminated at its length, complete or not.
    EXPECT_EQ(r.text[r.length], 0) << c.what;
  }
}

// Nine pieces fill the buffer; the last piece has no room, yet its end with the prompt must
// survive so the answer still completes.
TEST(ResponseRules, OverlongAnswerKeepsTheTailWithThePrompt) {
  std::vector<std::string> pieces;
  for (int i = 0; i < 9; ++i) pieces.push_back(std::string(576, char('a' + i)));  // 5184 bytes
  pieces.push_back(std::string(500, 'z') + "tail\r\n?");  // does not fit: its tail is kept
  bool done = false;
  Response r = collect(pieces, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(r.length, kResponseBufferSize - 1);
  EXPECT_EQ(r.text[r.length], 0);
  EXPECT_EQ(std::string(r.text + r.length - 7), "tail\r\n?");
  // A piece without a prompt that does not fit is dropped; the buffer never overflows.
  Response full;
  // 4000 bytes fit; 576 more, with no prompt, do not, so that piece is dropped whole and the
  // length stays 4000.
  std::string big(4000, 'x');
  EXPECT_FALSE(ResponseAppend(&full, reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  EXPECT_FALSE(ResponseAppend(&full, reinterpret_cast<const uint8_t*>(big.data()), 576));
  EXPECT_EQ(full.length, 4000u);
  const uint8_t prompt = '?';
  // Each lone prompt completes the answer while the length stays within the buffer and the text
  // ends in "?".
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ResponseAppend(&full, &prompt, 1));
  EXPECT_LE(full.length, kResponseBufferSize - 1);
  EXPECT_EQ(full.text[full.length - 1], '?');
}

// The second argument picks the first "?" (0) or the last (1); the text ends two places before it,
// at least 0. "a?b\r\n?" with 1: "?" at 5, length 3; with 0: "?" at 1, so 0. "abc?": 3 - 2 = 1.
TEST(ResponseRules, AnswerTextEndsTwoBeforeThePrompt) {
  struct Case {
    const char* answer;
    int last;
    uint32_t length;
  } cases[] = {
      {"version\r\nX 7.02\r\n?", 0, 15}, {"a?b\r\n?", 1, 3}, {"a?b\r\n?", 0, 0},
      {"Timeout", 0, 0},                 {"Error 9002", 1, 0}, {"?", 0, 0},
      {"x?", 1, 0},                      {"", 0, 0},          {"abc?", 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(linkAnswerTextLength(c.answer, c.last), c.length) << c.answer;
  // A null answer is handled and gives 0.
  EXPECT_EQ(linkAnswerTextLength(nullptr, 0), 0u);
}

// ---- against the box emulator ----

TEST_F(Link, AnswerInBurstsBecomesOne) {
  // The emulator splits its answer into bursts with 40 ms between them; the link must join them
  // into one answer.
  Boxsim box({"--faults", "split=1", "--burst-pause-ms", "40"});
  ASSERT_FALSE(box.path.empty());
  mapCom(1, box.path);
  ASSERT_TRUE(startLink("Com1", "RS232", 4));  // 4-byte pieces with pauses between them
  EXPECT_EQ(ask("version\r"), kVersionAnswer);
  // A second ask shows nothing of the first answer is left over to spoil the next.
  EXPECT_EQ(ask("version\r"), kVersionAnswer);
  quitLink();
  EXPECT_NE(box.log().find("version"), std::string::npos);
  EXPECT_NE(box.log().find("in 2 bursts"), std::string::npos) << box.log();
}

TEST_F(Link, BinaryAnswersWithPromptBytesInsideAreNotCut) {
  std::string image = svxtest::testHome() + "/marks.bin";
  // Every data byte of the image is the prompt character, so any cut at a "?" would show as a
  // short answer.
  std::ofstream(image, std::ios::binary) << std::string(4096, '?');
  Boxsim box({"--bits", "16", "--image", image, "--faults", "split=1", "--seed", "7"});
  mapCom(1, box.path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  for (const char* cmd : {"binread 00 00 00\r", "b16read 00 01 00\r", "binread 00 02 00\r"}) {
    std::string answer = ask(cmd);
    ASSERT_EQ(answer.size(), 275u) << cmd << ": " << answer;
    // The echo's first seven characters, then the 256 data bytes from place 16, then the line end
    // and prompt at 272.
    EXPECT_EQ(answer.substr(0, 7), std::string(cmd, 7));
    EXPECT_EQ(answer.substr(16, 256), std::string(256, '?'));
    EXPECT_EQ(answer.substr(272), "\r\n?");
  }
  quitLink();
  // The emulator's log shows the 16-bit read sent as one 275-byte answer.
  EXPECT_NE(box.log().find("b16read 00 01 00\t275 bytes in"), std::string::npos) << box.log();
}

TEST_F(Link, EraseWaitsLongerThanOtherCommands) {
  // The emulator takes 2.6 s to answer an erase, longer than the roughly 2 s an ordinary command
  // gets before "Timeout" (see SilentBoxGivesTimeout).
  Boxsim box({"--erase-ms", "2600"});
  mapCom(1, box.path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  uint32_t start = plat::tickCount();
  EXPECT_EQ(ask("erase40\r", 10000), "erase40\r\nErase ok\r\n?");
  EXPECT_GE(plat::tickCount() - start, 2500u);
}

TEST_F(Link, SilentBoxGivesTimeout) {
  // The RS232 link opens at a rate the box does not answer, so no bytes come back at all.
  Boxsim box({"--speed", "115200"});  // answers only at another rate
  mapCom(1, box.path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  uint32_t start = plat::tickCount();
  EXPECT_EQ(ask("id0\r"), "Timeout");
  uint32_t spent = plat::tickCount() - start;
  // The answer wait is about 2 s; the upper bound leaves room for a slow machine.
  EXPECT_GE(spent, 1950u);
  EXPECT_LT(spent, 3500u);
}

TEST_F(Link, FailedArrivalWaitAnswersError) {
  Boxsim box({});
  mapCom(1, box.path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  // Sixteen other threads take every waiter entry of "CommThread": the thread's wait fails.
  std::vector<std::unique_ptr<plat::Event>> events;
  std::vector<std::thread> takers;
  for (int i = 0; i < 16; ++i) {
    events.push_back(std::make_unique<plat::Event>());
    takers.emplace_back([ev = events.back().get()] { msgNotifyEvent("CommThread", ev); });
  }
  for (auto& t : takers) t.join();
  EXPECT_EQ(ask("version\r"), "Error 9002");
  // Serve the borrowed entries before their events go away.
  for (int i = 0; i < 16; ++i) msgPost("CommThread", nullptr, nullptr, 0);
  for (auto& ev : events) EXPECT_TRUE(ev->wait(2000));
}

TEST_F(Link, SpeedSwitchWritesTheKeyAndReopens) {
  Boxsim box({"--speed", "921600"});
  mapCom(1, box.path);
  // The fourth argument of startLink is left at its default, unlike the piece-size tests.
  ASSERT_TRUE(startLink("Com1", "usb"));  // USB starts at 460800
  EXPECT_EQ(CurrentLinkStatus().baud, 460800u);
  // "speed" switches a USB link between 460800 and 921600, writes the new rate to the settings and
  // reopens the port.
  msgPost("Svx", "Stevanox", "speed", 6);
  // The ask is queued after the switch, so it runs at the new rate.
  EXPECT_EQ(ask("version\r"), kVersionAnswer);  // served after the reopen, in queue order
  EXPECT_EQ(plat::profileGet("Options", "BaudRate", "", plat::kSettingsFile), "921600");
  EXPECT_EQ(CurrentLinkStatus().baud, 921600u);
  EXPECT_TRUE(CurrentLinkStatus().connected);
  // And back: 921600 -> 460800, where this box is silent.
  msgPost("Svx", "Stevanox", "SPEED", 6);
  EXPECT_EQ(ask("version\r"), "Timeout");
  EXPECT_EQ(plat::profileGet("Options", "BaudRate", "", plat::kSettingsFile), "460800");
}

TEST_F(Link, SpeedTableLeavesOtherRatesAlone) {
  Boxsim box({"--speed", "any"});
  mapCom(1, box.path);
  // 38400 is not in the speed table, so the switch below changes neither the rate nor the key.
  plat::profileWriteString("Options", "BaudRate", "38400", plat::kSettingsFile);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  EXPECT_EQ(CurrentLinkStatus().baud, 38400u);
  msgPost("Svx", nullptr, "speed", 6);
  EXPECT_EQ(ask("version\r"), kVersionAnswer);
  EXPECT_EQ(plat::profileGet("Options", "BaudRate", "", plat::kSettingsFile), "38400");
}

TEST_F(Link, ComReopensOnTheMappedDevice) {
  Boxsim first({"--version", "First box 1.0"});
  Boxsim third({"--version", "Third box 3.0"});
  mapCom(1, first.path);
  mapCom(3, third.path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  EXPECT_EQ(ask("version\r"), "version\r\nFirst box 1.0\r\n?");
  // "com3" closes the Com1 device and opens the one mapped to Com3.
  msgPost("Svx", nullptr, "com3", 5);
  EXPECT_EQ(ask("version\r"), "version\r\nThird box 3.0\r\n?");
  LinkStatus st = CurrentLinkStatus();
  EXPECT_EQ(st.portNumber, 3);
  EXPECT_EQ(st.devicePath, third.path);
  EXPECT_FALSE(deviceOpen(first.path));
  EXPECT_TRUE(deviceOpen(third.path));
}

TEST_F(Link, QuitEndsTheThreadAndClosesThePort) {
  Boxsim box({});
  mapCom(1, box.path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  EXPECT_TRUE(deviceOpen(box.path));
  msgPost("Svx", "Stevanox", "Quit", 5);
  // The thread ends with its own exit code and closes the port.
  EXPECT_EQ(linkWaitEnded(5000), kCommThreadExitCode);
  EXPECT_FALSE(CurrentLinkStatus().connected);
  EXPECT_FALSE(deviceOpen(box.path));
  EXPECT_EQ(msgReceive("Stevanox", 300, 1, nullptr), MSG_NO_MESSAGE);  // no answer to "quit"
  // Another thread can start on the port again (the settings dialog does this). Only the
  // fourth character of the name counts: "Com12" is port 1.
  ASSERT_TRUE(startLink("Com12", "RS232"));
  EXPECT_EQ(CurrentLinkStatus().portNumber, 1);
  EXPECT_EQ(ask("version\r"), kVersionAnswer);
}

TEST_F(Link, DeviceGoingAwayEndsTheThread) {
  auto box = std::make_unique<Boxsim>(std::vector<std::string>{});
  mapCom(1, box->path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  EXPECT_EQ(ask("version\r"), kVersionAnswer);
  // Destroying the emulator ends its terminal.
  box.reset();  // the terminal hangs up: the watcher posts "exit"
  EXPECT_EQ(linkWaitEnded(5000), kCommThreadExitCode);
  EXPECT_FALSE(CurrentLinkStatus().connected);
}

TEST_F(Link, PortThatCannotOpenShowsMessage201) {
  mapCom(2, svxtest::testHome() + "/no-such-device");
  ASSERT_TRUE(startLink("Com2", "RS232", 0, false));
  EXPECT_EQ(linkWaitEnded(5000), kCommThreadExitCode);
  // 201 is the last box message shown, for a port that cannot open.
  std::vector<uint32_t> shown = BoxMessagesShown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 201u);
}

// ---- against a scripted box ----

TEST_F(Link, ClosingDuringAnUnreadNotificationDoesNotHang) {
  FakeBox box([](const std::string& line) -> std::vector<Burst> {
    // Echoes the line with "\n", then answers "ok" and the prompt.
    return {{line + "\nok\r\n?", 0}};
  });
  mapCom(1, box.path);
  ASSERT_TRUE(startLink("Com1", "RS232"));
  // Bytes nobody asked for: the watcher announces them and waits for the hand-over, which
  // never comes before the port closes.
  for (int round = 0; round < 3; ++round) {
    box.send("noise");
    plat::sleepMs(50);
    // Reopening while the noise is unread must not wait forever for its hand-over; the ask then
    // proves the thread still serves.
    msgPost("Svx", nullptr, "com1", 5);
    EXPECT_EQ(ask("id0\r", 5000), "id0\r\nok\r\n?") << round;
  }
}

TEST_F(Link, ChunkedWriteArrivesWholeAndLongAnswersStayInTheBuffer) {
  FakeBox box([](const std::string& line) -> std::vector<Burst> {
    // Two 3000-byte bursts 30 ms apart, the second ending with the prompt: 6003 bytes, more than
    // the buffer holds.
    if (line.rfind("long", 0) == 0) return {{std::string(3000, 'a'), 0}, {std::string(3000, 'b') + "\r\n?", 30}};
    return {{line + "\n?", 0}};
  });
  mapCom(1, box.path);
  // Commands go out in 5-byte pieces: this 33-character command makes six of them and 3 bytes
  // more.
  ASSERT_TRUE(startLink("Com1", "RS232", 5));
  std::string command = "write 0123456789abcdef0123456789\r";  // 6 full pieces and a remainder
  uint32_t start = plat::tickCount();
  EXPECT_EQ(ask(command), command + "\n?");
  EXPECT_GE(plat::tickCount() - start, 60u);  // 10 ms after each full piece
  EXPECT_NE(box.heard().find(command), std::string::npos);
  std::string answer = ask("long\r");  // 6003 bytes: pieces without room are dropped
  // The answer stays within the buffer, keeps its first burst whole and still ends with the
  // prompt.
  EXPECT_LE(answer.size(), kResponseBufferSize - 1);
  EXPECT_GT(answer.size(), 3000u);
  EXPECT_EQ(answer.substr(0, 3000), std::string(3000, 'a'));
  EXPECT_EQ(answer.substr(answer.size() - 3), "\r\n?");
}

}  // namespace
