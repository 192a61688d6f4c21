// Serial ports over termios: raw 8N1, non-blocking reads, poll for arrival.
#include "plat/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "plat/plat.h"

namespace plat {

namespace {

// One row per rate the port accepts: the rate in bits per second and the termios constant that
// selects it.
struct SpeedRow {
  uint32_t baud;
  speed_t code;
};

// Lookups walk this table both ways, and a rate missing from it is refused by serialOpen and
// serialSetSpeed. It has no B0 row, so 0 can mean "not found".
constexpr SpeedRow kSpeeds[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

// COM1 to COM4 map to /dev/ttyS0 to ttyS3, and COM5 upward to /dev/ttyUSB0 upward, unless the
// settings file names a device.
constexpr int kFirstUsbCom = 5;  // COM5 is the first USB converter
// USB converters first: they are what a box is usually plugged into today.
constexpr const char* kDefaultPortScan = "/dev/ttyUSB*:/dev/ttyACM*:/dev/ttyS*";

// Milliseconds on the monotonic clock, so timeouts do not move when the wall clock changes; only
// the difference of two readings is used.
uint64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// "COMn" -> n (>= 1), else 0.
int comNumber(const std::string& name) {
  // Four to six characters leave room for one to three digits after the prefix, so n is at most
  // 999.
  if (name.size() < 4 || name.size() > 6) return 0;
  // The prefix is matched without regard to case, so "com3" and "COM3" both give 3.
  if (std::tolower((unsigned char)name[0]) != 'c' || std::tolower((unsigned char)name[1]) != 'o' ||
      std::tolower((unsigned char)name[2]) != 'm')
    return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    // Any non-digit, as in "COM3a", makes the whole name invalid.
    if (!std::isdigit((unsigned char)name[i])) return 0;
    n = n * 10 + (name[i] - '0');
  }
  // "COM0" yields 0, which callers treat the same as a name that is not a COM name.
  return n;
}

// Raw mode with 8 data bits, no parity, one stop bit and no flow control of either kind, so DTR
// and RTS stay under the caller's control through modemLine. CLOCAL makes the port ignore carrier
// detect, and CREAD turns on the receiver.
bool applyLineSettings(int fd, speed_t code) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With VMIN and VTIME both 0, a read returns at once with whatever has arrived, which matches
  // the descriptor's O_NONBLOCK; serialWait is the way to wait for data.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool modemLine(SerialPort* port, int bit, bool on) {
  if (!port || port->fd < 0) return false;
  int bits = bit;
  // TIOCMBIS raises the bits in the mask and TIOCMBIC drops them, leaving the other modem lines as
  // they were.
  if (ioctl(port->fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  // Pseudo-terminals and some converters have no modem lines.
  return errno == ENOTTY || errno == EINVAL || errno == ENOTSUP;
}


// Opens a device for the link: read and write, no controlling terminal, reads that never
// block. The device must be a terminal and must not be held by another port of ours (the
// lock works for root too, where the terminal's own exclusive mode does not). -1 with errno
// set on failure.
int openTerminal(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int why = 0;
  // A non-terminal is rejected before any lock is tried. The flock is advisory and tied to this
  // open descriptor, so a second openTerminal on the same device fails until the first is closed.
  // Its EWOULDBLOCK becomes EBUSY, which serialOpen reports as "in use".
  if (!isatty(fd)) why = ENOTTY;
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0) why = errno == EWOULDBLOCK ? EBUSY : errno;
  if (why) {
    ::close(fd);
    // errno is set after close so that close cannot overwrite the reason.
    errno = why;
    return -1;
  }
  return fd;
}

// A built-in UART slot without a chip behind it still has its device node; the driver knows.
bool uartMissing(int fd) {
  serial_struct info{};
  // When the ioctl fails, the port counts as present; only a driver that answers and reports
  // PORT_UNKNOWN marks it missing.
  return ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
}

// "ttyUSB10" sorts after "ttyUSB9".
bool naturalLess(const std::string& a, const std::string& b) {
  // Runs of digits compare by numeric value, other characters one by one. Example: for "ttyUSB10"
  // against "ttyUSB9" the prefixes match, then "10" has more digits than "9", so it is the larger.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j])) {
      size_t i2 = i, j2 = j;
      while (i2 < a.size() && std::isdigit((unsigned char)a[i2])) ++i2;
      while (j2 < b.size() && std::isdigit((unsigned char)b[j2])) ++j2;
      std::string x = a.substr(i, i2 - i), y = b.substr(j, j2 - j);
      // Leading zeros are dropped, so "007" and "7" compare equal and the scan moves on; a run of
      // zeros alone becomes empty.
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      // After the zeros are stripped, a longer run is a larger number, and runs of equal length
      // compare as text, which for digits matches numeric order.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = i2;
      j = j2;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // When one string runs out, the one with the shorter remainder comes first; equal strings give
  // false, as std::sort requires.
  return a.size() - i < b.size() - j;
}

// No match or a glob error gives an empty list, and globfree runs in both cases. The matches are
// re-sorted in natural order.
std::vector<std::string> globSorted(const std::string& pattern) {
  std::vector<std::string> paths;
  glob_t g{};
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) paths.push_back(g.gl_pathv[i]);
  globfree(&g);
  std::sort(paths.begin(), paths.end(), naturalLess);
  return paths;
}

// The device behind a name, so that a link (/dev/serial/by-id/...) and its target are one port.
std::string deviceIdentity(const std::string& path) {
  // If the path cannot be resolved, for example because the file is missing, the name itself
  // stands as the identity.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string identity = real;
  std::free(real);
  return identity;
}

// Splits on sep and drops empty pieces: "a::b" gives "a" and "b", and "" gives nothing. The loop
// runs once more with start equal to the size so that the final piece is taken.
std::vector<std::string> splitList(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Destroying a port closes its device, so a SerialPort owns its descriptor.
SerialPort::~SerialPort() { serialClose(this); }

// The source is left with fd -1 so its destructor does not close the descriptor that now belongs
// here.
SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd(other.fd), path(std::move(other.path)), baud(other.baud) {
  other.fd = -1;
  other.baud = 0;
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    // The device held before the assignment is closed first. Self-assignment is skipped so that a
    // port never closes its own descriptor.
    serialClose(this);
    fd = other.fd;
    path = std::move(other.path);
    baud = other.baud;
    other.fd = -1;
    other.baud = 0;
  }
  return *this;
}

// Linear search of kSpeeds that returns 0 for an unlisted rate such as 14400.
unsigned serialSpeedCode(uint32_t baud) {
  for (const SpeedRow& row : kSpeeds)
    if (row.baud == baud) return row.code;
  return 0;
}

// The reverse of serialSpeedCode: turns a termios constant back into bits per second, or 0 when it
// is not in the table.
uint32_t serialSpeedFromCode(unsigned code) {
  for (const SpeedRow& row : kSpeeds)
    if (row.code == code) return row.baud;
  return 0;
}

bool serialSpeedSupported(uint32_t baud) { return serialSpeedCode(baud) != 0; }

// A name with a slash is used as a device path as it is. A COM name is looked up in the settings
// file's Ports section under "Com" plus the number, e.g. "COM7" under Com7. Without an entry, COM2
// becomes /dev/ttyS1 and COM7 /dev/ttyUSB2. Any other name gives an empty path.
std::string serialDevicePath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  int n = comNumber(name);
  if (n <= 0) return {};
  std::string key = "Com" + std::to_string(n);
  std::string configured = profileGet("Ports", key, "", kSettingsFile);
  if (!configured.empty()) return configured;
  if (n < kFirstUsbCom) return "/dev/ttyS" + std::to_string(n - 1);
  return "/dev/ttyUSB" + std::to_string(n - kFirstUsbCom);
}

bool serialOpen(SerialPort* port, const std::string& name, uint32_t baud, std::string* err) {
  // Stores the message when err is given and yields false; the branches below set errno around it.
  auto fail = [err](const std::string& why) {
    if (err) *err = why;
    return false;
  };
  if (!port) return fail("no port record");
  // Any device the record already holds is closed first, so a failed open leaves the port closed
  // rather than still on the old device.
  serialClose(port);
  speed_t code = serialSpeedCode(baud);
  if (!code) {
    errno = EINVAL;
    return fail("unsupported speed " + std::to_string(baud));
  }
  std::string path = serialDevicePath(name);
  if (path.empty()) {
    errno = ENODEV;
    return fail("not a port name: " + name);
  }
  int fd = openTerminal(path);
  if (fd < 0) {
    // errno is saved before the message is built, since the string and strerror calls may change
    // it, and restored so the caller sees the reason the open failed.
    int why = errno;
    fail(path + ": " + (why == ENOTTY ? "not a terminal device" : why == EBUSY ? "in use" : std::strerror(why)));
    errno = why;
    return false;
  }
  // If the line settings are refused, the whole open fails: the descriptor is closed and the
  // record stays closed.
  if (!applyLineSettings(fd, code)) {
    int why = errno;
    fail(path + ": line settings refused: " + std::strerror(why));
    ::close(fd);
    errno = why;
    return false;
  }
  // Nobody else opens the port while it is ours (the lock above covers root as well).
  ioctl(fd, TIOCEXCL);
  // The record is filled only after every step has succeeded, and path holds the resolved device,
  // not the name given.
  port->fd = fd;
  port->path = path;
  port->baud = baud;
  return true;
}

// Opens the device and closes it at once. A port held by one of ours, a device that is not a
// terminal and a built-in UART slot without a chip all report false.
bool serialPortAvailable(const std::string& name) {
  std::string path = serialDevicePath(name);
  if (path.empty()) return false;
  int fd = openTerminal(path);
  if (fd < 0) return false;
  bool present = !uartMissing(fd);
  ::close(fd);
  return present;
}

// Ports named in the settings file come first, under their configured names, then devices found by
// scanning, under their paths. devices collects every resolved device already seen, so a device
// reached through a link or through a second pattern is listed once, and a configured device is
// never listed again by its path.
std::vector<std::string> serialListPorts() {
  std::vector<std::string> names, devices;
  for (const std::string& key : profileKeys("Ports", kSettingsFile)) {
    std::string path = serialDevicePath(key);
    // Non-COM keys give an empty path, and keys holding a slash are skipped as well.
    if (path.empty() || key.find('/') != std::string::npos) continue;
    devices.push_back(deviceIdentity(path));
    // A configured port that is busy or missing is still recorded in devices, so the scan below
    // does not list it under its path.
    if (serialPortAvailable(key)) names.push_back(key);
  }
  // When the environment variable is set, it replaces the default colon-separated list of glob
  // patterns.
  const char* scan = std::getenv("STEVANOX_PORT_SCAN");
  for (const std::string& pattern : splitList(scan ? scan : kDefaultPortScan, ':'))
    for (const std::string& path : globSorted(pattern)) {
      std::string identity = deviceIdentity(path);
      if (std::find(devices.begin(), devices.end(), identity) != devices.end()) continue;
      devices.push_back(identity);
      if (serialPortAvailable(path)) names.push_back(path);
    }
  return names;
}

// Changes only the speed and keeps the other line settings applied at open. The recorded baud
// changes only when the driver has accepted the new rate.
bool serialSetSpeed(SerialPort* port, uint32_t baud) {
  if (!port || port->fd < 0) return false;
  speed_t code = serialSpeedCode(baud);
  if (!code) return false;
  termios tio{};
  if (tcgetattr(port->fd, &tio) != 0) return false;
  if (cfsetispeed(&tio, code) != 0 || cfsetospeed(&tio, code) != 0) return false;
  if (tcsetattr(port->fd, TCSANOW, &tio) != 0) return false;
  port->baud = baud;
  return true;
}

bool serialSetDtr(SerialPort* port, bool on) { return modemLine(port, TIOCM_DTR, on); }
bool serialSetRts(SerialPort* port, bool on) { return modemLine(port, TIOCM_RTS, on); }

// Bits of which outside kPurgeBoth are ignored, and a value that names no queue succeeds without
// flushing anything.
bool serialPurge(SerialPort* port, int which) {
  if (!port || port->fd < 0) return false;
  int queue = 0;
  switch (which & kPurgeBoth) {
    case kPurgeRx: queue = TCIFLUSH; break;
    case kPurgeTx: queue = TCOFLUSH; break;
    case kPurgeBoth: queue = TCIOFLUSH; break;
    default: return true;
  }
  return tcflush(port->fd, queue) == 0;
}

// Returns the bytes received and waiting to be read, or -1 when the port is closed or the query
// fails.
int serialQueued(const SerialPort* port) {
  if (!port || port->fd < 0) return -1;
  int count = 0;
  if (ioctl(port->fd, FIONREAD, &count) != 0) return -1;
  return count;
}

// Returns 1 when data can be read, 0 on timeout and -1 on error; a negative timeout waits without
// limit.
int serialWait(const SerialPort* port, int timeoutMs) {
  if (!port || port->fd < 0) return -1;
  pollfd pfd{port->fd, POLLIN, 0};
  uint64_t start = monotonicMs();
  for (;;) {
    // The time left is recomputed from the start on each pass, so a signal does not lengthen the
    // wait. With 100 ms asked and an interruption after 40 ms, the next poll gets 60.
    int left = timeoutMs;
    if (timeoutMs >= 0) {
      uint64_t spent = monotonicMs() - start;
      left = spent >= uint64_t(timeoutMs) ? 0 : int(uint64_t(timeoutMs) - spent);
    }
    int r = ::poll(&pfd, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (pfd.revents & POLLIN) return 1;
    return -1;  // POLLHUP / POLLERR without data
  }
}

// Never blocks. Returns the bytes read, 0 when nothing is waiting or on end of file, and -1 on
// error or a closed port. A zero size returns 0 without touching the device.
long serialRead(SerialPort* port, void* buf, size_t size) {
  if (!port || port->fd < 0 || (!buf && size)) return -1;
  if (size == 0) return 0;
  for (;;) {
    ssize_t n = ::read(port->fd, buf, size);
    if (n >= 0) return long(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

// Returns how many bytes went out; fewer than size means the timeout ran out or the device failed.
// A negative timeout waits without limit, and a zero timeout sends only what fits at once.
size_t serialWrite(SerialPort* port, const void* data, size_t size, int timeoutMs) {
  if (!port || port->fd < 0 || !data) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  uint64_t start = monotonicMs();
  while (done < size) {
    ssize_t n = ::write(port->fd, bytes + done, size - done);
    // Partial writes are normal on a non-blocking descriptor, so the loop continues with the rest.
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    // A full output queue (EAGAIN or a write of 0) waits in poll for room, bounded by what is left
    // of the timeout counted from the first write.
    uint64_t spent = monotonicMs() - start;
    if (timeoutMs >= 0 && spent >= uint64_t(timeoutMs)) break;
    int left = timeoutMs < 0 ? -1 : int(uint64_t(timeoutMs) - spent);
    pollfd pfd{port->fd, POLLOUT, 0};
    int r = ::poll(&pfd, 1, left);
    if (r < 0 && errno != EINTR) break;
    // An error or invalid-descriptor event ends the write; a plain poll timeout loops back, and
    // the timeout check above then ends it.
    if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) break;
  }
  return done;
}

// Can be called any number of times, since a closed record is left as it is; path is kept.
void serialClose(SerialPort* port) {
  if (!port) return;
  // The exclusive mode set at open is cleared before closing, and closing drops the flock taken in
  // openTerminal.
  if (port->fd >= 0) {
    ioctl(port->fd, TIOCNXCL);  // the device may stay open elsewhere (a simulator's own end)
    ::close(port->fd);
  }
  port->fd = -1;
  port->baud = 0;
}

}  // namespace plat
