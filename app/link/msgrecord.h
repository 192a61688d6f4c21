// Inside the message queues: the queue record as stored in "TpxMsgSharedQuib", the message
// block layout, and the process-wide state of the facility. Used by msgqueue.cpp and
// msgdispatch.cpp only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/bytes.h"
#include "quib.h"

namespace svx::link::msgq {

// ---- Queue record: 1176 bytes, all fields 32-bit little-endian ----
constexpr uint32_t kMaxMessages = 128;
constexpr uint32_t kMaxWaiters = 16;
constexpr size_t kMsgCount = 0;
constexpr size_t kWaiterCount = 4;
constexpr size_t kMsgTail = 8;
constexpr size_t kMsgHead = 12;
constexpr size_t kWaiterTail = 16;
constexpr size_t kWaiterHead = 20;
constexpr size_t kMsgRefs = 24;
constexpr size_t kWaiters = kMsgRefs + 4 * kMaxMessages;  // 536
constexpr size_t kWaiterSize = 40;
constexpr size_t kRecordSize = kWaiters + kWaiterSize * kMaxWaiters;  // 1176
static_assert(kRecordSize == 1176);

// Words of a waiter entry.
enum WaiterWord : size_t {
  kWThread = 0, kWServed = 1, kWWake = 2, kWResult = 3, kWTake = 4,
  kWNotify = 5, kWWindow = 6, kWMessage = 7, kWParamW = 8, kWParamL = 9,
};

using Record = std::array<uint8_t, kRecordSize>;

inline uint32_t Field(const Record& r, size_t off) { return svx::LoadLe32(r.data() + off); }
inline void SetField(Record& r, size_t off, uint32_t v) { svx::StoreLe32(r.data() + off, v); }
inline uint32_t MsgRef(const Record& r, uint32_t i) { return Field(r, kMsgRefs + 4 * (i % kMaxMessages)); }
inline void SetMsgRef(Record& r, uint32_t i, uint32_t v) { SetField(r, kMsgRefs + 4 * (i % kMaxMessages), v); }
inline size_t WaiterOff(uint32_t k, WaiterWord w) { return kWaiters + kWaiterSize * (k % kMaxWaiters) + 4 * w; }
inline uint32_t Waiter(const Record& r, uint32_t k, WaiterWord w) { return Field(r, WaiterOff(k, w)); }
inline void SetWaiter(Record& r, uint32_t k, WaiterWord w, uint32_t v) { SetField(r, WaiterOff(k, w), v); }

constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// Finds the used entry of a thread (threadId != 0) or the first unserved one (threadId 0).
uint32_t FindWaiter(const Record& r, uint32_t threadId);
// A free entry for a new waiter, searched in ring order from the waiter tail; kNotFound when
// the table is full. The tail moves past the entry returned.
uint32_t ClaimWaiterSlot(Record& r);
// Zeroes entry k (killing its timer and dropping its "Thread%u" item when it has a window)
// and keeps the head on a used entry.
void RemoveWaiter(Record& r, uint32_t k);
// Removes the calling thread's leftover entry, if any.
void RemoveOwnWaiter(Record& r);
// Takes the oldest message out of the ring; returns its block reference.
uint32_t PopMessage(Record& r);

// ---- Message block: name ref, data ref, length, taken flag, data, name ----
constexpr size_t kBName = 0;
constexpr size_t kBData = 4;
constexpr size_t kBLength = 8;
constexpr size_t kBTaken = 12;
constexpr size_t kBHeader = 16;

// Blocks live in the collection library's shared area, which is mapped below 4 GB at the same
// address in every process, so a block's address is kept as a 32-bit word.
inline uint8_t* BlockAt(uint32_t ref) { return reinterpret_cast<uint8_t*>(uintptr_t(ref)); }
inline uint32_t RefOf(const void* block) { return uint32_t(reinterpret_cast<uintptr_t>(block)); }

// ---- Process-local objects named by 32-bit tokens in waiter entries ----
// Wake events, notify events and result variables are addresses in this process; the record
// holds 32-bit words, so they go through a small table of tokens.
uint32_t LocalAdd(void* p);
void* LocalGet(uint32_t token);
void LocalDrop(uint32_t token);

// ---- Facility state ----
struct Facility {
  HQUIB shared = 0;   // "TpxMsgSharedQuib"
  HQUIB advice = 0;   // "TpxMsgAdviceQuib"
  uint32_t window = 0;
  uint32_t adviceMessage = 0;
};
const Facility& FacilityState();
// Starts the dispatcher on first use; 0 or its start-up error.
int32_t EnsureStarted();

// Locked read-modify-write of one queue record.
struct QueueLock {
  explicit QueueLock(const char* queue);
  ~QueueLock();
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;
  bool write();  // stores the record (still locked)
  const char* name;
  Record rec{};
};

std::string ThreadItemTag(uint32_t threadId);  // "Thread%u"

// A window waiter's timer may already have posted its message when the waiter is served and
// its timer killed; the same thread may have registered again by the time the dispatcher
// sees it. The deadline of the latest registration tells a stale timer message apart.
void NoteTimerDeadline(uint32_t threadId, uint32_t timeoutMs);
bool TimerDue(uint32_t threadId);

}  // namespace svx::link::msgq
