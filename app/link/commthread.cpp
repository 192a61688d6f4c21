// The communication thread and the port watcher. Only the communication thread reads and
// writes the port; the watcher only waits for arrivals and hands them over through the
// receive-consumed event and the queue "CommThread", so at most one arrival notification is
// outstanding at a time.
#include "commthread.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "boxmessage.h"
#include "items.h"
#include "msgqueue.h"
#include "plat/bytes.h"
#include "plat/plat.h"
#include "plat/serial.h"

namespace svx::link {

namespace {

using items::kArrivalQueue;
using items::kLinkQueue;
constexpr uint32_t kRequestWaitMs = 1000;
constexpr uint32_t kAnswerWaitMs = 2000;
constexpr uint32_t kEraseWaitMs = 60000;
constexpr uint32_t kChunkPauseMs = 10;
constexpr int kWriteLimitMs = 1000;
constexpr size_t kDiscardPiece = 128;
constexpr size_t kPieceSize = 576;
constexpr size_t kPromptReserve = 8;
constexpr uint32_t kDefaultChunk = 64;
constexpr uint32_t kRs232Baud = 57600;
constexpr uint32_t kUsbBaud = 460800;
constexpr uint32_t kMessagePortOpen = 201;
constexpr uint32_t kMessageWatcherEvent = 204;

bool StartsNoCase(const char* text, size_t len, const char* word) {
  size_t n = std::strlen(word);
  return len >= n && strncasecmp(text, word, n) == 0;
}

// A zero-terminated text field of the start block, cut at its end.
std::string fieldText(const uint8_t* block, size_t off, size_t size) {
  const char* p = reinterpret_cast<const char*>(block + off);
  return std::string(p, strnlen(p, size));
}

// ---- process-wide state ----

struct PortContext {
  plat::SerialPort port;
  int number = 0;
  std::atomic<bool> connected{false};
  uint32_t flowControl = 0;  // 0x01 DTR/DSR, 0x02 RTS/CTS, 0x04 XON/XOFF; always 0 here
  uint32_t baud = kRs232Baud;
  plat::Event consumed;      // set: the thread has read what the last notification announced
  std::thread watcher;
  std::atomic<uint32_t> watcherId{0};
  // The watcher's wake pipe: made by the watcher, closed by closePort after the watcher
  // ended, so a closer never writes to a descriptor that was closed under it.
  std::atomic<int> wakeRead{-1}, wakeWrite{-1};
};

// Process-wide; never destroyed, since the threads may still run while the program ends.
struct LinkState {
  std::mutex mutex;  // guards everything below
  LinkStatus status;
  std::map<int, std::string> portMap;
  std::thread thread;
  bool running = false;
  int32_t exitCode = -1;
  plat::Event ended;
};
LinkState& state() {
  static LinkState* s = new LinkState;
  return *s;
}

void publishStatus(const PortContext& ctx) {
  LinkState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.status.connected = ctx.connected;
  s.status.portNumber = ctx.number;
  s.status.baud = ctx.baud;
  s.status.devicePath = ctx.port.isOpen() ? ctx.port.path : std::string();
}

std::string portName(int number) {
  {
    LinkState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.portMap.find(number);
    if (it != s.portMap.end()) return it->second;
  }
  char name[16];
  std::snprintf(name, sizeof name, "COM%d", number);
  return name;
}

// ---- port watcher ----

void watcherMain(PortContext* ctx) {
  ctx->watcherId = plat::threadId();
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    showBoxMessage(kMessageWatcherEvent);
    ctx->watcherId = 0;
    return;
  }
  ctx->wakeRead = pipeFds[0];
  ctx->wakeWrite = pipeFds[1];
  while (ctx->connected) {
    pollfd fds[2] = {{ctx->port.fd, POLLIN, 0}, {pipeFds[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      plat::sleepMs(1);  // interrupted; other failures are ignored as well
      continue;
    }
    if (fds[1].revents) break;  // the port is being closed
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // The device went away: make the communication thread end too.
      msgPost(kLinkQueue, nullptr, "exit", 4);
      break;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    ctx->consumed.wait(MSG_INFINITE);
    if (!ctx->connected) break;
    // The level stays up until the thread has read: announce only bytes still unread, and
    // keep the event set when there are none, so the next arrival is announced at once.
    if (plat::serialQueued(&ctx->port) <= 0) continue;
    ctx->consumed.reset();
    msgPost(kArrivalQueue, nullptr, nullptr, 0);
  }
  ctx->watcherId = 0;
}

// ---- opening and closing ----

uint32_t configuredBaud(const PortContext& ctx) {
  char text[17] = {};
  plat::profileGetString("Options", "BaudRate", "", text, sizeof text, plat::kSettingsFile);
  return text[0] ? uint32_t(std::strtoul(text, nullptr, 10)) : ctx.baud;
}

void closePort(PortContext* ctx) {
  ctx->connected = false;
  ctx->consumed.set();  // a watcher waiting for the hand-over must see the close
  // Wake the watcher's wait until it has gone (it may not have made its pipe yet).
  while (ctx->watcherId != 0) {
    if (int wake = ctx->wakeWrite; wake >= 0) (void)!::write(wake, "x", 1);
    plat::sleepMs(1);
  }
  if (ctx->watcher.joinable()) ctx->watcher.join();
  for (std::atomic<int>* fd : {&ctx->wakeRead, &ctx->wakeWrite})
    if (int old = fd->exchange(-1); old >= 0) ::close(old);
  plat::serialSetDtr(&ctx->port, false);
  plat::serialPurge(&ctx->port, plat::kPurgeBoth);
  plat::serialClose(&ctx->port);
  ctx->consumed.set();  // the next watcher starts with nothing outstanding
  publishStatus(*ctx);
}

bool openPort(PortContext* ctx) {
  uint32_t baud = configuredBaud(*ctx);
  std::string err;
  if (!plat::serialOpen(&ctx->port, portName(ctx->number), baud, &err)) return false;
  ctx->baud = baud;
  plat::serialSetRts(&ctx->port, (ctx->flowControl & 0x02) == 0);
  ctx->consumed.set();
  ctx->connected = true;
  ctx->watcherId = 1;  // until the watcher stores its own id
  try {
    ctx->watcher = std::thread(watcherMain, ctx);
  } catch (...) {
    ctx->watcherId = 0;
    ctx->connected = false;
    plat::serialClose(&ctx->port);
    return false;
  }
  plat::serialSetDtr(&ctx->port, (ctx->flowControl & 0x01) == 0);
  publishStatus(*ctx);
  return true;
}

// ---- control words ----

// The rate to store in "BaudRate" after a switch from the given one; null leaves the key.
const char* switchedRate(uint32_t baud) {
  switch (baud) {
    case 57600: return "115200";
    case 115200: return "57600";
    case 460800: return "921600";
    case 921600: return "460800";
    default: return nullptr;
  }
}

bool switchSpeed(PortContext* ctx) {
  closePort(ctx);
  if (const char* next = switchedRate(ctx->baud))
    plat::profileWriteString("Options", "BaudRate", next, plat::kSettingsFile);
  return openPort(ctx);
}

bool switchPort(PortContext* ctx, int number) {
  closePort(ctx);
  ctx->number = number;
  return openPort(ctx);
}

// ---- box commands ----

void discardInput(PortContext* ctx) {
  uint8_t junk[kDiscardPiece];
  while (plat::serialRead(&ctx->port, junk, sizeof junk) > 0) {
  }
}

void writeCommand(PortContext* ctx, const char* text, size_t len, uint32_t chunk) {
  size_t off = 0;
  for (; len - off >= chunk; off += chunk) {
    plat::serialWrite(&ctx->port, text + off, chunk, kWriteLimitMs);
    plat::sleepMs(kChunkPauseMs);
  }
  if (off < len) plat::serialWrite(&ctx->port, text + off, len - off, kWriteLimitMs);
}

// Reads everything the port holds into piece (at most its size); the count read.
size_t readArrived(PortContext* ctx, uint8_t* piece, size_t size) {
  size_t n = 0;
  while (n < size) {
    int queued = plat::serialQueued(&ctx->port);
    if (queued <= 0) break;
    long got = plat::serialRead(&ctx->port, piece + n, std::min(size - n, size_t(queued)));
    if (got <= 0) break;
    n += size_t(got);
  }
  return n;
}

void collectResponse(PortContext* ctx, const char* command, Response* r) {
  bool erase = StartsNoCase(command, std::strlen(command), "erase") ||
               StartsNoCase(command, std::strlen(command), "xrase");
  uint32_t waitMs = erase ? kEraseWaitMs : kAnswerWaitMs;
  for (;;) {
    void* note = nullptr;
    int32_t rc = msgReceive(kArrivalQueue, waitMs, 1, &note);
    msgFree(note);
    if (rc != 0) {
      int n = rc == MSG_NO_MESSAGE ? std::snprintf(r->text, sizeof r->text, "Timeout")
                                   : std::snprintf(r->text, sizeof r->text, "Error %d", rc);
      r->length = size_t(n);
      return;
    }
    uint8_t piece[kPieceSize];
    size_t n = readArrived(ctx, piece, sizeof piece);
    bool done = ResponseAppend(r, piece, n);
    ctx->consumed.set();
    if (done) return;
  }
}

void serveCommand(PortContext* ctx, const std::string& command, const char* replyQueue, uint32_t chunk) {
  discardInput(ctx);
  static Response response;  // the one response buffer; only this thread uses it
  response = Response{};
  writeCommand(ctx, command.c_str(), command.size(), chunk);
  collectResponse(ctx, command.c_str(), &response);
  // The length counts every collected byte, so binary answers keep their zero bytes.
  if (replyQueue && *replyQueue)
    msgPost(replyQueue, kLinkQueue, response.text, uint32_t(response.length + 1));
}

// ---- the thread ----

int commThreadMain(std::array<uint8_t, kStartBlockSize> block) {
  uint32_t chunk = svx::LoadLe32(block.data() + kStartChunk);
  if (chunk == 0) chunk = kDefaultChunk;
  std::string name = fieldText(block.data(), kStartPortName, kStartPortNameSize);
  std::string type = fieldText(block.data(), kStartPortType, kStartPortTypeSize);
  PortContext context;  // one per process: only one communication thread runs
  PortContext* ctx = &context;
  // Only the fourth character counts: "Com1" is port 1.
  ctx->number = name.size() >= 4 && name[3] >= '0' && name[3] <= '9' ? name[3] - '0' : 0;
  ctx->baud = strcasecmp(type.c_str(), "USB") == 0 ? kUsbBaud : kRs232Baud;
  if (!openPort(ctx)) {
    showBoxMessage(kMessagePortOpen);
    publishStatus(*ctx);
    return kCommThreadExitCode;
  }
  for (;;) {
    void* request = nullptr;
    if (msgReceive(kLinkQueue, kRequestWaitMs, 1, &request) != 0) continue;
    const char* data = reinterpret_cast<const char*>(msgBlockData(request));
    size_t len = data ? strnlen(data, msgBlockLength(request)) : 0;
    std::string text(data ? data : "", len);
    bool ok = true, end = false;
    if (StartsNoCase(text.c_str(), len, "quit") || StartsNoCase(text.c_str(), len, "exit")) {
      end = true;
    } else if (StartsNoCase(text.c_str(), len, "com") && len > 3 && text[3] >= '0' && text[3] <= '9') {
      ok = switchPort(ctx, text[3] - '0');
    } else if (StartsNoCase(text.c_str(), len, "speed")) {
      ok = switchSpeed(ctx);
    } else {
      serveCommand(ctx, text, msgBlockName(request), chunk);
    }
    msgFree(request);
    if (!ok) showBoxMessage(kMessagePortOpen);
    if (end || !ok) break;
  }
  if (ctx->connected) closePort(ctx);
  publishStatus(*ctx);
  return kCommThreadExitCode;
}

}  // namespace

bool ResponseAppend(Response* r, const uint8_t* piece, size_t n) {
  const size_t capacity = sizeof r->text - 1;  // room for the terminating zero
  size_t room = sizeof r->text - r->length;
  bool prompt = n > 0 && piece[n - 1] == '?';
  if (n > 0 && room > kPromptReserve && room - kPromptReserve > n) {
    std::memcpy(r->text + r->length, piece, n);
    r->length += n;
  } else if (prompt) {
    // Too long: keep the tail of the piece that ends with the prompt, filling the buffer.
    size_t keep = std::min(n, std::max<size_t>(capacity - std::min(r->length, capacity), 1));
    r->length = capacity - keep;
    std::memcpy(r->text + r->length, piece + n - keep, keep);
    r->length += keep;
  } else {
    return false;  // no prompt and no room: dropped
  }
  r->text[r->length] = 0;
  if (!prompt) return false;
  // Binary read answers may hold "?" anywhere in their data: only the full block counts.
  bool binary = StartsNoCase(r->text, r->length, "binread") || StartsNoCase(r->text, r->length, "b16read");
  return !binary || r->length == kBinaryAnswerSize;
}

}  // namespace svx::link

using namespace svx::link;

extern "C" {

void linkMakeStartBlock(uint8_t* block, uint32_t owner, const char* portName, const char* portType,
                        uint32_t chunkSize) {
  std::memset(block, 0, kStartBlockSize);
  svx::StoreLe32(block + kStartOwner, owner);
  if (portName) std::memcpy(block + kStartPortName, portName, strnlen(portName, kStartPortNameSize - 1));
  if (portType) std::memcpy(block + kStartPortType, portType, strnlen(portType, kStartPortTypeSize - 1));
  svx::StoreLe32(block + kStartChunk, chunkSize);
}

int32_t linkStart(const void* startBlock) {
  if (!startBlock) return 0;
  std::array<uint8_t, kStartBlockSize> copy;
  std::memcpy(copy.data(), startBlock, copy.size());
  LinkState& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.thread.joinable()) {
    if (s.running) {
      lock.unlock();
      bool ended = s.ended.wait(3000);
      lock.lock();
      if (!ended) return 0;  // the running thread was not told to stop
    }
    s.thread.join();
  }
  s.ended.reset();
  s.running = true;
  s.exitCode = -1;
  try {
    s.thread = std::thread([copy] {
      int code = commThreadMain(copy);
      LinkState& st = state();
      std::lock_guard<std::mutex> done(st.mutex);
      st.exitCode = code;
      st.running = false;
      st.ended.set();
    });
  } catch (...) {
    s.running = false;
    s.ended.set();
    return 0;
  }
  return 1;
}

int32_t linkWaitEnded(uint32_t timeoutMs) {
  LinkState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.thread.joinable()) return s.exitCode;
  }
  if (!s.ended.wait(timeoutMs)) return -1;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.thread.joinable() && !s.running) s.thread.join();
  return s.exitCode;
}

void linkMapPort(int number, const char* devicePath) {
  LinkState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (devicePath) s.portMap[number] = devicePath;
  else s.portMap.erase(number);
}

uint32_t linkAnswerTextLength(const char* answer, int32_t lastPrompt) {
  if (!answer) return 0;
  const char* prompt = lastPrompt ? std::strrchr(answer, '?') : std::strchr(answer, '?');
  if (!prompt || prompt - answer < 2) return 0;
  return uint32_t(prompt - answer - 2);
}

}  // extern "C"

namespace svx::link {

LinkStatus CurrentLinkStatus() {
  LinkState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.status;
}

}  // namespace svx::link
