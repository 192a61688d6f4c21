// Serial ports: the link to the card box.
//
// Port names. "COMn" (any case, n >= 1) is looked up in section "Ports" of "Stevanox.ini" in the
// home, key "Comn" (for instance Com3=/dev/ttyUSB0). Without such a key the defaults are:
//   COM1..COM4 -> /dev/ttyS0../dev/ttyS3   (built-in RS232 ports)
//   COM5..     -> /dev/ttyUSB0, /dev/ttyUSB1, ...   (USB serial converters, COM5 is the first)
// A name that holds a '/' is a device path and is used as it is (pseudo-terminals, /dev/serial/...).
//
// Line settings are always raw 8N1 without flow control. Ports are opened non-blocking: reads
// return at once with what is there, and arrival is awaited with serialWait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct SerialPort {
  int fd = -1;
  std::string path;  // the device path that was opened
  uint32_t baud = 0;

  SerialPort() = default;
  ~SerialPort();  // closes the port
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  bool isOpen() const { return fd >= 0; }
};

// The device path for a port name ("COM3", "com3" or "/dev/pts/4"); empty for a name that is
// neither a COM name nor a path.
std::string serialDevicePath(const std::string& name);

// True for a rate the layer can set: the four rates of the box link (57600, 115200, 460800,
// 921600) and the other standard rates from 1200 to 4000000.
bool serialSpeedSupported(uint32_t baud);

// Opens the port by name, raw 8N1 at baud, no flow control, for this port alone: a device that
// another open port holds (in this process or another, root included) is refused as in use.
// On failure the port stays closed, err says why and errno holds the system's error code.
bool serialOpen(SerialPort* port, const std::string& name, uint32_t baud, std::string* err);

// True when the port exists and could be opened now (it is a terminal, nobody holds it, and a
// built-in UART slot has its chip). Nothing about the line is changed.
bool serialPortAvailable(const std::string& name);

// The ports a box may hang on, in the order to try them: the keys of section "Ports" of
// "Stevanox.ini" (in file order), then the devices that match the patterns of
// $STEVANOX_PORT_SCAN (':' between glob patterns; default /dev/ttyUSB*, /dev/ttyACM*,
// /dev/ttyS*, each in natural order) that no key names already. Only ports that are available
// are listed: a key by its name ("Com3"), a scanned device by its path.
std::vector<std::string> serialListPorts();

// Changes the line rate of an open port.
bool serialSetSpeed(SerialPort* port, uint32_t baud);

// Raises or drops DTR / RTS. A device without modem lines (a pseudo-terminal) refuses these
// calls; that is reported as success, since the box link works without them.
bool serialSetDtr(SerialPort* port, bool on);
bool serialSetRts(SerialPort* port, bool on);

// Discards what is queued: received bytes, bytes not yet sent, or both.
enum SerialPurge : int { kPurgeRx = 1, kPurgeTx = 2, kPurgeBoth = 3 };
bool serialPurge(SerialPort* port, int which);

// Number of received bytes waiting to be read; -1 on error.
int serialQueued(const SerialPort* port);

// Waits up to timeoutMs (negative: without limit) for received bytes.
// 1: bytes are there, 0: the time ran out, -1: error or hang-up.
int serialWait(const SerialPort* port, int timeoutMs);

// Reads at most size bytes without waiting. Returns the count (0 when nothing is there), or -1
// on error.
long serialRead(SerialPort* port, void* buf, size_t size);

// Writes all bytes, waiting for room while the driver's queue is full, at most timeoutMs in all.
// Returns the number of bytes written (size on success).
size_t serialWrite(SerialPort* port, const void* data, size_t size, int timeoutMs);

// Closes the port (safe on a closed port).
void serialClose(SerialPort* port);

// termios speed constant for a rate (0 when unsupported), and back (0 when unknown).
unsigned serialSpeedCode(uint32_t baud);
uint32_t serialSpeedFromCode(unsigned code);

}  // namespace plat
