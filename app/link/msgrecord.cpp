// Queue records: waiter ring, message ring, locked access, and the token table for
// process-local objects named by waiter entries.
#include "msgrecord.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "plat/plat.h"

namespace svx::link::msgq {

uint32_t FindWaiter(const Record& r, uint32_t threadId) {
  uint32_t count = Field(r, kWaiterCount);
  uint32_t head = Field(r, kWaiterHead);
  uint32_t seen = 0;
  for (uint32_t i = 0; i < kMaxWaiters && seen < count; ++i) {
    uint32_t k = (head + i) % kMaxWaiters;
    uint32_t owner = Waiter(r, k, kWThread);
    if (owner == 0) continue;
    ++seen;
    if (threadId ? owner == threadId : Waiter(r, k, kWServed) == 0) return k;
  }
  return kNotFound;
}

uint32_t ClaimWaiterSlot(Record& r) {
  uint32_t count = Field(r, kWaiterCount);
  if (count >= kMaxWaiters) return kNotFound;
  // Entries leave out of order (a receiver wakes, a notification is served), so the tail may
  // sit on a used entry: take the next free one in ring order instead of overwriting it.
  uint32_t tail = Field(r, kWaiterTail) % kMaxWaiters;
  for (uint32_t i = 0; i < kMaxWaiters; ++i) {
    uint32_t k = (tail + i) % kMaxWaiters;
    if (Waiter(r, k, kWThread) != 0) continue;
    for (uint32_t w = 0; w < kWaiterSize / 4; ++w) SetWaiter(r, k, WaiterWord(w), 0);
    SetWaiter(r, k, kWThread, plat::threadId());
    if (count == 0) SetField(r, kWaiterHead, k);
    SetField(r, kWaiterCount, count + 1);
    SetField(r, kWaiterTail, (k + 1) % kMaxWaiters);
    return k;
  }
  return kNotFound;
}

void RemoveWaiter(Record& r, uint32_t k) {
  k %= kMaxWaiters;
  uint32_t owner = Waiter(r, k, kWThread);
  if (Waiter(r, k, kWWindow) != 0) {
    plat::killTimer(FacilityState().window, owner);
    quibSetString(FacilityState().shared, ThreadItemTag(owner).c_str(), "");
  }
  LocalDrop(Waiter(r, k, kWWake));
  LocalDrop(Waiter(r, k, kWResult));
  LocalDrop(Waiter(r, k, kWNotify));
  for (uint32_t w = 0; w < kWaiterSize / 4; ++w) SetWaiter(r, k, WaiterWord(w), 0);
  if (Field(r, kWaiterHead) % kMaxWaiters == k) {
    uint32_t head = (k + 1) % kMaxWaiters;
    while (head != k && Waiter(r, head, kWThread) == 0) head = (head + 1) % kMaxWaiters;
    SetField(r, kWaiterHead, head);
  }
  uint32_t count = Field(r, kWaiterCount);
  if (count) SetField(r, kWaiterCount, count - 1);
}

void RemoveOwnWaiter(Record& r) {
  uint32_t k = FindWaiter(r, plat::threadId());
  if (k != kNotFound) RemoveWaiter(r, k);
}

uint32_t PopMessage(Record& r) {
  uint32_t head = Field(r, kMsgHead) % kMaxMessages;
  uint32_t ref = MsgRef(r, head);
  SetMsgRef(r, head, 0);
  SetField(r, kMsgHead, (head + 1) % kMaxMessages);
  SetField(r, kMsgCount, Field(r, kMsgCount) - 1);
  return ref;
}

// ---- tokens ----
namespace {
constexpr uint32_t kLocalSlots = 256;
struct LocalTable {
  std::mutex mutex;
  void* ptr[kLocalSlots] = {};
  uint32_t generation[kLocalSlots] = {};
};
LocalTable& locals() {
  static LocalTable* table = new LocalTable;  // lives as long as the dispatcher thread
  return *table;
}
}  // namespace

// Token: slot + 1 in the low byte pair, a generation above, so a stale token never matches.
uint32_t LocalAdd(void* p) {
  LocalTable& t = locals();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (uint32_t i = 0; i < kLocalSlots; ++i) {
    if (t.ptr[i]) continue;
    t.ptr[i] = p;
    t.generation[i] = (t.generation[i] + 1) & 0xFFFF;
    if (t.generation[i] == 0) t.generation[i] = 1;
    return (t.generation[i] << 16) | (i + 1);
  }
  return 0;
}

void* LocalGet(uint32_t token) {
  uint32_t i = (token & 0xFFFF) - 1;
  if (token == 0 || i >= kLocalSlots) return nullptr;
  LocalTable& t = locals();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.generation[i] == token >> 16 ? t.ptr[i] : nullptr;
}

void LocalDrop(uint32_t token) {
  uint32_t i = (token & 0xFFFF) - 1;
  if (token == 0 || i >= kLocalSlots) return;
  LocalTable& t = locals();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.generation[i] == token >> 16) t.ptr[i] = nullptr;
}

// ---- locked access ----
QueueLock::QueueLock(const char* queue) : name(queue) {
  quibLock(FacilityState().shared);
  if (quibGetItem(FacilityState().shared, name, rec.data(), uint32_t(rec.size())) != kRecordSize)
    rec.fill(0);  // missing or of another size: an empty queue
}

QueueLock::~QueueLock() { quibUnlock(FacilityState().shared); }

bool QueueLock::write() {
  return quibSetItem(FacilityState().shared, name, rec.data(), int32_t(rec.size())) != 0;
}

namespace {
constexpr int32_t kTimerSlackMs = 20;  // the two clocks round differently
struct Deadlines {
  std::mutex mutex;
  std::map<uint32_t, uint32_t> due;  // thread id -> tick count
};
Deadlines& deadlines() {
  static Deadlines* d = new Deadlines;  // used by the dispatcher thread until the very end
  return *d;
}
}  // namespace

void NoteTimerDeadline(uint32_t threadId, uint32_t timeoutMs) {
  Deadlines& d = deadlines();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.due[threadId] = plat::tickCount() + timeoutMs;
}

bool TimerDue(uint32_t threadId) {
  Deadlines& d = deadlines();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto it = d.due.find(threadId);
  return it == d.due.end() || int32_t(plat::tickCount() - it->second) >= -kTimerSlackMs;
}

std::string ThreadItemTag(uint32_t threadId) {
  char tag[24];
  std::snprintf(tag, sizeof tag, "Thread%u", threadId);
  return tag;
}

}  // namespace svx::link::msgq
