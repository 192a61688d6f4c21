// The live-buffer table: tokens count up from a base that no heap address of a small number
// resembles, so that a stale address taken for a token is found out.
#include "cards/live_buffers.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

constexpr int32_t kFirstToken = 0x5B000001;
constexpr int32_t kLastToken = 0x7FFFFFFF;

struct Entry {
  void* buffer;
  uint32_t size;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<int32_t, Entry> live;
  int32_t next = kFirstToken;
};

Table& table() {
  static Table* t = new Table;  // lives to process end: buffers may be dropped from static dtors
  return *t;
}

}  // namespace

extern "C" {

int32_t LiveBufferRegister(void* buffer, uint32_t size) {
  if (!buffer) return 0;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (int32_t tries = 0; tries < 1024; ++tries) {
    int32_t token = t.next;
    t.next = t.next == kLastToken ? kFirstToken : t.next + 1;
    if (t.live.count(token)) continue;
    t.live[token] = Entry{buffer, size};
    return token;
  }
  return 0;
}

void* LiveBufferLookup(int32_t token, uint32_t* size) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.live.find(token);
  if (size) *size = it == t.live.end() ? 0 : it->second.size;
  return it == t.live.end() ? nullptr : it->second.buffer;
}

int32_t LiveBufferDrop(int32_t token) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.live.erase(token) ? 1 : 0;
}

int32_t LiveBufferRelease(int32_t token) {
  void* buffer = nullptr;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.live.find(token);
    if (it == t.live.end()) return 0;
    buffer = it->second.buffer;
    t.live.erase(it);
  }
  std::free(buffer);
  return 1;
}

uint32_t LiveBufferCount(void) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return uint32_t(t.live.size());
}

}  // extern "C"
