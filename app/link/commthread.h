// The communication thread: owns the card box's serial port for the life of the application,
// serves box commands from the link queue "Svx" and answers on the queue each request names.
// A port watcher thread wakes it through the queue "CommThread" when bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace svx::link {

// Link start block (28 bytes, little-endian).
constexpr size_t kStartOwner = 0;       // owner window
constexpr size_t kStartPortName = 4;    // 8 bytes, zero-terminated, "Com1"
constexpr size_t kStartPortNameSize = 8;
constexpr size_t kStartPortType = 12;   // 12 bytes, zero-terminated, "RS232", "USB", ...
constexpr size_t kStartPortTypeSize = 12;
constexpr size_t kStartChunk = 24;      // write chunk size; 0 means 64
constexpr size_t kStartBlockSize = 28;

constexpr size_t kResponseBufferSize = 4096;
constexpr size_t kBinaryAnswerSize = 275;
constexpr int kCommThreadExitCode = 12;

}  // namespace svx::link

extern "C" {

// Fills a start block; texts are cut to their fields.
void linkMakeStartBlock(uint8_t* block, uint32_t owner, const char* portName, const char* portType,
                        uint32_t chunkSize);

// Starts the communication thread with a copy of the block. 1 when it runs. A thread that
// was told "quit" just before is given a moment to close the port first.
int32_t linkStart(const void* startBlock);

// Waits until the last started thread has ended; its exit code, or -1 when it still runs
// after timeoutMs (or none was started).
int32_t linkWaitEnded(uint32_t timeoutMs);

// A device path for port number n that wins over section "Ports" of the settings file, for
// this process only (the command-line tool names devices directly). Null removes it.
void linkMapPort(int number, const char* devicePath);

// Length of an answer's text that ends two characters before its first (lastPrompt 0) or last
// (lastPrompt 1) "?". An answer without a "?", or with the prompt in its first two
// characters ("Timeout", "Error %d", a cut answer), has an empty text: 0.
uint32_t linkAnswerTextLength(const char* answer, int32_t lastPrompt);

}  // extern "C"

namespace svx::link {

// What the running thread uses now, for tests and diagnostics.
struct LinkStatus {
  bool connected = false;
  int portNumber = 0;
  uint32_t baud = 0;
  std::string devicePath;
};
LinkStatus CurrentLinkStatus();

// ---- Response collection (pure, used by the thread) ----
struct Response {
  char text[kResponseBufferSize] = {};
  size_t length = 0;
};
// Appends a piece read from the port under the buffer rules; true when the response is
// complete (the piece ends with the prompt; a binary read answer must also be 275 bytes).
bool ResponseAppend(Response* r, const uint8_t* piece, size_t n);

}  // namespace svx::link
