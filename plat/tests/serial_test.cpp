// Serial ports, exercised on a pseudo-terminal pair: the test holds the master side and the
// port under test opens the slave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/plat.h"
#include "plat/serial.h"
#include "support/test_home.h"

namespace {

// Opens a pseudo-terminal master and records its slave's path; slavePath stays empty if
// posix_openpt, grantpt or unlockpt fails, and only the first test checks for that before opening
// the port.
struct PtyPair {
  int master = -1;
  std::string slavePath;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt and then unlockpt must both succeed before the slave named by ptsname can be opened;
    // the && chain skips ptsname otherwise.
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slavePath = ptsname(master);
  }
  ~PtyPair() {
    if (master >= 0) close(master);
  }
  // Appends 256-byte chunks until at least want bytes have arrived, a poll times out or read
  // returns 0 or an error. It can return fewer bytes on a timeout or more if a chunk overshoots,
  // so callers compare whole strings. The timeout applies to each poll, so a slow trickle can take
  // longer than timeoutMs in total.
  std::string readMaster(size_t want, int timeoutMs = 2000) {
    std::string got;
    while (got.size() < want) {
      pollfd pfd{master, POLLIN, 0};
      if (poll(&pfd, 1, timeoutMs) <= 0) break;
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  // Returns 0 if tcgetattr fails, otherwise the termios speed code turned into a number by
  // plat::serialSpeedFromCode.
  uint32_t slaveBaud() const {
    termios tio{};
    if (tcgetattr(master, &tio) != 0) return 0;  // the master reports the slave's settings
    return plat::serialSpeedFromCode(cfgetospeed(&tio));
  }
};

// The settings file lives in the test home. writeIni and removeIni call profileFlush after each
// change, and the tests then expect lookups to follow the new contents.
std::string iniPath() { return svxtest::testHome() + "/" + plat::kSettingsFile; }

void writeIni(const std::string& text) {
  // Binary mode keeps the \r\n line ends exactly as written.
  std::ofstream(iniPath(), std::ios::binary) << text;
  plat::profileFlush(plat::kSettingsFile);
}

void removeIni() {
  std::remove(iniPath().c_str());
  plat::profileFlush(plat::kSettingsFile);
}

TEST(Serial, BytesBothWaysQueuedCountAndPurge) {
  PtyPair pty;
  ASSERT_FALSE(pty.slavePath.empty());
  plat::SerialPort port;
  std::string err;
  ASSERT_TRUE(plat::serialOpen(&port, pty.slavePath, 57600, &err)) << err;
  EXPECT_EQ(pty.slaveBaud(), 57600u);

  // Port to master, including bytes that a cooked terminal would rewrite.
  const std::string out("led green\r\n\x03\x11\x13?\xff", 16);
  // The 16 bytes are 11 for "led green\r\n", three control bytes, '?' and 0xFF. serialWrite must
  // report all 16 and the master must read them back unchanged, so no output translation may
  // happen on the way.
  EXPECT_EQ(plat::serialWrite(&port, out.data(), out.size(), 1000), out.size());
  EXPECT_EQ(pty.readMaster(out.size()), out);

  // Master to port: the bytes are queued, counted, then read unchanged.
  const std::string in("id2\r\n01A400\r\n?\r", 15);
  ASSERT_EQ(write(pty.master, in.data(), in.size()), ssize_t(in.size()));
  // serialWait gives 1 once input is readable, 0 on timeout (see the next test) and -1 on a closed
  // port.
  ASSERT_EQ(plat::serialWait(&port, 1000), 1);
  // 15 bytes: 5 for "id2\r\n", 8 for "01A400\r\n" and 2 for "?\r".
  EXPECT_EQ(plat::serialQueued(&port), int(in.size()));
  char buf[64] = {};
  EXPECT_EQ(plat::serialRead(&port, buf, sizeof buf), long(in.size()));
  EXPECT_EQ(std::string(buf, in.size()), in);
  EXPECT_EQ(plat::serialRead(&port, buf, sizeof buf), 0);  // nothing there: no wait

  // Purge drops what was received.
  ASSERT_EQ(write(pty.master, "stale", 5), 5);
  ASSERT_EQ(plat::serialWait(&port, 1000), 1);
  // Only the receive side is checked afterwards: nothing is queued and a read returns 0.
  EXPECT_TRUE(plat::serialPurge(&port, plat::kPurgeBoth));
  EXPECT_EQ(plat::serialQueued(&port), 0);
  EXPECT_EQ(plat::serialRead(&port, buf, sizeof buf), 0);
}

TEST(Serial, WaitTimesOutAndWakesOnArrival) {
  PtyPair pty;
  plat::SerialPort port;
  ASSERT_TRUE(plat::serialOpen(&port, pty.slavePath, 115200, nullptr));
  // Nothing has been written yet, so a 30 ms wait must end with 0.
  EXPECT_EQ(plat::serialWait(&port, 30), 0);
  ASSERT_EQ(write(pty.master, "?", 1), 1);
  EXPECT_EQ(plat::serialWait(&port, 1000), 1);
}

TEST(Serial, SpeedsAndModemLines) {
  PtyPair pty;
  plat::SerialPort port;
  ASSERT_TRUE(plat::serialOpen(&port, pty.slavePath, 57600, nullptr));
  // Each speed differs from the one before it, so every set is a real change. The list ends at
  // 230400, which the refused 12345 must then leave in place.
  for (uint32_t baud : {57600u, 115200u, 460800u, 921600u, 230400u}) {
    EXPECT_TRUE(plat::serialSetSpeed(&port, baud)) << baud;
    EXPECT_EQ(pty.slaveBaud(), baud);
    EXPECT_EQ(port.baud, baud);
  }
  // An unsupported rate is refused, and port.baud keeps the last good value.
  EXPECT_FALSE(plat::serialSetSpeed(&port, 12345));
  EXPECT_EQ(port.baud, 230400u);
  // A pseudo-terminal has no modem lines; the calls are tolerated.
  EXPECT_TRUE(plat::serialSetDtr(&port, true));
  EXPECT_TRUE(plat::serialSetRts(&port, true));
  EXPECT_TRUE(plat::serialSetDtr(&port, false));

  // Read through the master: 8 data bits, no parity, one stop bit, no hardware flow control, no
  // canonical mode, echo or signal keys, no XON/XOFF and no CR-to-NL mapping on input.
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.master, &tio), 0);
  EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
}

// The four failures are a missing device (err names its path), an unsupported speed, a
// non-terminal and a bare name that maps to no device. After them the port stays closed: queued
// and wait give -1 and write gives 0.
TEST(Serial, OpenFailuresLeaveThePortClosed) {
  PtyPair pty;
  plat::SerialPort port;
  std::string err;
  EXPECT_FALSE(plat::serialOpen(&port, "/dev/no-such-port", 57600, &err));
  EXPECT_NE(err.find("/dev/no-such-port"), std::string::npos);
  EXPECT_FALSE(plat::serialOpen(&port, pty.slavePath, 12345, &err));
  EXPECT_FALSE(plat::serialOpen(&port, "/dev/null", 57600, &err));  // not a terminal
  EXPECT_FALSE(plat::serialOpen(&port, "printer", 57600, &err));
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(plat::serialQueued(&port), -1);
  EXPECT_EQ(plat::serialWait(&port, 0), -1);
  EXPECT_EQ(plat::serialWrite(&port, "x", 1, 10), 0u);
}

TEST(Serial, ComNamesMapThroughThePortsSection) {
  removeIni();
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},   {"com4", "/dev/ttyS3"},   {"Com5", "/dev/ttyUSB0"},
      {"COM12", "/dev/ttyUSB7"}, {"/dev/pts/9", "/dev/pts/9"}, {"COM", ""},
      {"COMx", ""},             {"LPT1", ""},
  };
  // Without a settings file, COM1 to COM4 map to /dev/ttyS0 to ttyS3 and COM5 upward to
  // ttyUSB(n-5), so COM12 gives ttyUSB7. Case is ignored, paths pass through unchanged and other
  // names give "".
  for (const Case& c : cases) EXPECT_EQ(plat::serialDevicePath(c.name), c.path) << c.name;

  PtyPair pty;
  // Keys match ignoring case (com3 serves COM3), and COM2, which has no key, still falls back to
  // /dev/ttyS1.
  writeIni("[ports]\r\ncom3=/dev/ttyACM0\r\nCom7=" + pty.slavePath + "\r\n");
  EXPECT_EQ(plat::serialDevicePath("COM3"), "/dev/ttyACM0");
  EXPECT_EQ(plat::serialDevicePath("COM2"), "/dev/ttyS1");
  plat::SerialPort port;
  std::string err;
  ASSERT_TRUE(plat::serialOpen(&port, "COM7", 460800, &err)) << err;
  EXPECT_EQ(port.path, pty.slavePath);
  EXPECT_EQ(pty.slaveBaud(), 460800u);
  ASSERT_EQ(plat::serialWrite(&port, "ok", 2, 1000), 2u);
  EXPECT_EQ(pty.readMaster(2), "ok");

  // The move takes the open device; the source reports closed.
  plat::SerialPort moved(std::move(port));
  EXPECT_FALSE(port.isOpen());
  EXPECT_TRUE(moved.isOpen());
  plat::serialClose(&moved);
  EXPECT_FALSE(moved.isOpen());
  removeIni();
}

TEST(Serial, PortListSettingsFirstThenScannedDevicesThatOpen) {
  // Devices named so that plain string order would put ttyX10 before ttyX9.
  std::string folder = svxtest::testHome() + "/dev";
  std::filesystem::create_directories(folder);
  // held is linked as ttyX2 and opened by holder so that ttyX2 is busy. d is not linked, so it can
  // appear only through its Com1 key.
  PtyPair a, b, c, d, held;
  for (auto [name, pty] : {std::pair{"ttyX9", &a}, {"ttyX10", &b}, {"ttyY0", &c}, {"ttyX2", &held}})
    std::filesystem::create_symlink(pty->slavePath, folder + "/" + name);
  std::ofstream(folder + "/ttyX3") << "not a terminal";
  plat::SerialPort holder;
  ASSERT_TRUE(plat::serialOpen(&holder, folder + "/ttyX2", 57600, nullptr));
  // A key names a device the scan finds too (through a link): it is listed once, by its key.
  writeIni("[Ports]\r\nCom4=" + c.slavePath + "\r\nCom2=/dev/no-such-port\r\nCom1=" + d.slavePath + "\r\n");
  setenv("STEVANOX_PORT_SCAN", (folder + "/ttyY*:" + folder + "/ttyX*").c_str(), 1);
  // Keys come first, in file order, and Com2 is dropped because its device is missing. Then come
  // the scan patterns in order: ttyY0 is Com4's device and is not repeated. Among ttyX*, ttyX2 is
  // held and ttyX3 is not a terminal, and ttyX9 sorts before ttyX10.
  EXPECT_EQ(plat::serialListPorts(),
            (std::vector<std::string>{"Com4", "Com1", folder + "/ttyX9", folder + "/ttyX10"}));
  EXPECT_FALSE(plat::serialPortAvailable(folder + "/ttyX2"));  // held by an open port
  plat::serialClose(&holder);
  EXPECT_TRUE(plat::serialPortAvailable(folder + "/ttyX2"));
  // An empty scan list leaves only the settings keys.
  setenv("STEVANOX_PORT_SCAN", "", 1);
  EXPECT_EQ(plat::serialListPorts(), (std::vector<std::string>{"Com4", "Com1"}));
  removeIni();
}

}  // namespace
