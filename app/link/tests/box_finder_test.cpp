// The box finder against the box emulator and scripted lines on pseudo-terminals: single
// probes at both speeds, lines without a box, ports that cannot be had, and the finder dialog
// with its Find and Auto buttons through the batch presenter.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "quib_cpp.h"
#include "link/box_finder.h"
#include "link/identify.h"
#include "link_fixtures.h"
#include "plat/serial.h"

using namespace svx::link;

namespace {

using linktest::Boxsim;
using linktest::Burst;
using linktest::FakeBox;

constexpr const char* kVersion = "Stevanox CardBox 7.02";

bool emulatorBuilt() { return std::filesystem::exists(linktest::boxsimProgram()); }

// Only the ports a test names: section "Ports" of the settings, and no scanned devices.
void usePorts(const std::vector<std::string>& devices) {
  plat::profileWriteString("Ports", nullptr, nullptr, plat::kSettingsFile);
  for (size_t i = 0; i < devices.size(); ++i) linktest::mapCom(int(i + 1), devices[i]);
  setenv("STEVANOX_PORT_SCAN", "", 1);
}

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Collections {
  HQUIB temp = quibOpen("finder_test_temp");
  HQUIB data = quibOpen("finder_test_data");
  ~Collections() {
    quibClose(temp);
    quibClose(data);
  }
};

TEST(BoxFinder, ProbesAtTheRateOfTheTypeAndSpeed) {
  if (!emulatorBuilt()) GTEST_SKIP() << "the box emulator is not built";
  FinderUseToolTexts(false);
  struct Case {
    const char* boxSpeed;
    const char* type;
    bool foundAtNormal;  // else only on the high-speed probe
  } cases[] = {
      {"57600", "RS232", true},   {"115200", "RS232", false}, {"57600", "Converter", true},
      {"115200", "converter", false}, {"460800", "USB", true},  {"921600", "usb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " at " + c.boxSpeed);
    Boxsim box({"--speed", c.boxSpeed});
    ASSERT_FALSE(box.path.empty());
    ProbeResult normal = FinderProbe(box.path, c.type, false);
    EXPECT_EQ(normal.found(), c.foundAtNormal) << normal.text;
    ProbeResult r = FinderFind(box.path, c.type);
    ASSERT_TRUE(r.found()) << r.text;
    EXPECT_EQ(r.version, kVersion);
    EXPECT_EQ(r.text, std::string(kVersion) + " on " + box.path + ", " + c.type);
    if (!c.foundAtNormal) {
      EXPECT_EQ(normal.text, "No Stevanox(3) device on " + box.path + ", " + c.type + " (-1)");
    }
  }
}

TEST(BoxFinder, LinesWithoutABoxEndByTheDeadline) {
  if (!emulatorBuilt()) GTEST_SKIP() << "the box emulator is not built";
  FinderUseToolTexts(false);
  for (const char* kind : {"--silent", "--garbage"}) {
    SCOPED_TRACE(kind);
    Boxsim box({kind, "--speed", "any"});
    ASSERT_FALSE(box.path.empty());
    ProbeResult r;
    // Far below any hang; the deadline is 2 s for each of the two probes.
    EXPECT_LT(secondsOf([&] { r = FinderFind(box.path, "RS232"); }), 10.0);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text, "No Stevanox(3) device on " + box.path + ", RS232 (-1)");
  }
  // A stream that no character cap ends is cut by the deadline alone.
  Boxsim noise({"--garbage"});
  ProbeResult r;
  double spent = secondsOf([&] { r = FinderProbe(noise.path, "RS232", false, {.deadlineMs = 400, .characterCap = UINT32_MAX}); });
  EXPECT_EQ(r.code, -1);
  EXPECT_GE(spent, 0.35);
  EXPECT_LT(spent, 5.0);
}

TEST(BoxFinder, ScriptedAnswersThatAreNoBox) {
  FinderUseToolTexts(false);
  struct Case {
    const char* name;
    std::string versionAnswer;
    int32_t code;
    const char* text;
  } cases[] = {
      // Shorter than the echo and its line end: no text to cut, no box.
      {"short", "ve?", -1, "No Stevanox(3) device"},
      {"echo only", "version\r\n?", -1, "No Stevanox(3) device"},
      {"no prompt", "version\r\nStevanox CardBox", -2, "Not recognised response"},
      {"empty version", "version\r\n\r\n?", -1, "No Stevanox(3) device"},
      {"one character", "version\r\nX\r\n?", 0, "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBox box([&](const std::string& line) -> std::vector<Burst> {
      if (line == "\r") return {{"\r\n?"}};
      if (line == "version\r") return {{c.versionAnswer}};
      return {};
    });
    ProbeResult r = FinderProbe(box.path, "RS232", false);
    EXPECT_EQ(r.code, c.code) << r.text;
    EXPECT_EQ(r.text, std::string(c.text) + " on " + box.path + ", RS232" +
                          (c.code ? " (" + std::to_string(c.code) + ")" : ""));
  }
}

TEST(BoxFinder, AVersionAnswerThatOverflowsKeepsItsLastPlace) {
  VersionAnswer answer;
  std::string longText(400, 'v');
  for (char c : "version\r\n" + longText + "\r\n") EXPECT_FALSE(answer.add(c));
  EXPECT_TRUE(answer.add('?'));
  std::string text;
  ASSERT_TRUE(VersionAnswerText(answer, &text));
  // 260 places: the echo and its line end, 248 characters of text, its line end cut to the
  // last place by the prompt.
  EXPECT_EQ(text, std::string(248, 'v'));
}

TEST(BoxFinder, PortsThatCannotBeHadAreNeverChosen) {
  if (!emulatorBuilt()) GTEST_SKIP() << "the box emulator is not built";
  FinderUseToolTexts(false);
  Boxsim box({});
  ASSERT_FALSE(box.path.empty());
  // Held by an open port: the probe may not share it.
  plat::SerialPort held;
  ASSERT_TRUE(plat::serialOpen(&held, box.path, 57600, nullptr));
  ProbeResult busy = FinderFind(box.path, "RS232");
  EXPECT_EQ(busy.code, EBUSY);
  EXPECT_EQ(busy.text, "No Stevanox(3) device on " + box.path + ", RS232 (" + std::to_string(EBUSY) + ")");
  ProbeResult missing = FinderProbe("/dev/no-such-port", "USB", false);
  EXPECT_EQ(missing.code, ENOENT);
  EXPECT_EQ(FinderProbe("/dev/null", "RS232", false).code, ENOTTY);

  usePorts({"/dev/no-such-port", box.path, "/dev/null"});
  EXPECT_EQ(plat::serialListPorts(), std::vector<std::string>{});  // the emulator's line is held
  plat::serialClose(&held);
  EXPECT_EQ(plat::serialListPorts(), std::vector<std::string>{"Com2"});
  ProbeResult r = FinderSearch({"/dev/no-such-port", "/dev/null", box.path}, {"RS232"});
  EXPECT_TRUE(r.found());
  EXPECT_EQ(r.port, box.path);
}

TEST(BoxFinder, ALineThatGoesAwayIsAFailedProbe) {
  FinderUseToolTexts(false);
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master) | unlockpt(master), 0);
  std::string path = ptsname(master);
  // The far end hangs up while the probe discards input: its write fails (or, on a slow
  // machine, its open does); either way the probe reports the system's error and returns.
  std::thread hangUp([master] {
    plat::sleepMs(20);
    ::close(master);
  });
  ProbeResult r = FinderProbe(path, "RS232", false);
  hangUp.join();
  EXPECT_GT(r.code, 0) << r.text;
  EXPECT_EQ(r.text, "No Stevanox(3) device on " + path + ", RS232 (" + std::to_string(r.code) + ")");
}

TEST(BoxFinder, ADevicePathFoundReachesTheCommunicationThread) {
  if (!emulatorBuilt()) GTEST_SKIP() << "the box emulator is not built";
  Boxsim box({});
  ASSERT_FALSE(box.path.empty());
  EXPECT_EQ(LinkPortName("COM3"), "COM3");
  ASSERT_TRUE(linktest::startLink(LinkPortName(box.path).c_str(), "RS232"));
  EXPECT_EQ(CurrentLinkStatus().devicePath, box.path);
  EXPECT_EQ(linktest::ask("version\r"), "version\r\n" + std::string(kVersion) + "\r\n?");
  linktest::quitLink();
  linkMapPort(0, nullptr);
}

TEST(BoxFinder, ToolTextsCarryNoErrorCode) {
  FinderUseToolTexts(true);
  EXPECT_EQ(FinderProbe("/dev/no-such-port", "RS232", false).text, "No Stevanox(3) device on /dev/no-such-port, RS232");
  FinderUseToolTexts(false);
}

TEST(FinderDialog, AutoChoosesTheFirstPortThatAnswers) {
  if (!emulatorBuilt()) GTEST_SKIP() << "the box emulator is not built";
  FinderUseToolTexts(false);
  Boxsim silent({"--silent"}), first({"--version", "First box 1.0"}), second({"--version", "Second box 2.0"});
  usePorts({silent.path, first.path, second.path});
  Collections c;
  frmUseBatchPresenter("[SVXRES|SvxFind]\npress Auto\n", 0);
  EXPECT_EQ(frmDoProcedure(0, "=FindCardModule", c.temp, c.data), 1);
  EXPECT_EQ(quib::ItemText(c.temp, "_Status"), "First box 1.0 on Com2, RS232");
  EXPECT_EQ(quib::ItemText(c.data, "Port"), "Com2");
  EXPECT_EQ(quib::ItemText(c.data, "PortType"), "RS232");
}

TEST(FinderDialog, AutoTriesUsbAfterRs232AndSaysWhenNothingAnswers) {
  if (!emulatorBuilt()) GTEST_SKIP() << "the box emulator is not built";
  FinderUseToolTexts(false);
  Boxsim silent({"--silent"}), usb({"--speed", "921600"});
  usePorts({silent.path, usb.path});
  Collections c;
  quibSetString(c.data, "Port", "Com1");
  quibSetString(c.data, "PortType", "Converter");
  frmUseBatchPresenter("[SVXRES|SvxFind]\npress Auto\n", 0);
  EXPECT_EQ(frmDoProcedure(0, "=FindCardModule", c.temp, c.data), 1);
  EXPECT_EQ(quib::ItemText(c.temp, "_Status"), std::string(kVersion) + " on Com2, USB");
  EXPECT_EQ(quib::ItemText(c.data, "Port"), "Com2");
  EXPECT_EQ(quib::ItemText(c.data, "PortType"), "USB");

  usePorts({silent.path});
  quibSetString(c.data, "Port", "Com1");
  quibSetString(c.data, "PortType", "Converter");
  frmUseBatchPresenter("[SVXRES|SvxFind]\npress Auto\nend 2\n", 0);
  EXPECT_EQ(frmDoProcedure(0, "=FindCardModule", c.temp, c.data), 2);
  EXPECT_EQ(quib::ItemText(c.temp, "_Status"), "No Stevanox(3) found!");
  EXPECT_EQ(quib::ItemText(c.data, "PortType"), "Converter");  // cancelled: nothing copied back
}

TEST(FinderDialog, FindProbesThePortAndTypeOfTheDialog) {
  if (!emulatorBuilt()) GTEST_SKIP() << "the box emulator is not built";
  FinderUseToolTexts(false);
  Boxsim box({"--speed", "115200"});
  usePorts({});
  Collections c;
  std::string script = "[SVXRES|SvxFind]\nset Port " + box.path + "\nset PortType Converter\npress Find\n";
  frmUseBatchPresenter(script.c_str(), 0);
  EXPECT_EQ(frmDoProcedure(0, "=FindCardModule", c.temp, c.data), 1);
  EXPECT_EQ(quib::ItemText(c.temp, "_Status"), std::string(kVersion) + " on " + box.path + ", Converter");
  // The port chosen comes back whole, however long its path.
  EXPECT_EQ(quib::ItemText(c.data, "Port"), box.path);
  EXPECT_EQ(quib::ItemText(c.data, "PortType"), "Converter");
}

}  // namespace
