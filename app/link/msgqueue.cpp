// The queue operations. Every change of a queue happens under the lock of
// "TpxMsgSharedQuib"; a post then raises the queue's counter in "TpxMsgAdviceQuib", whose
// change notice makes the dispatcher serve a waiting receiver.
#include "msgqueue.h"

#include <cstring>

#include "msgrecord.h"

using namespace svx::link::msgq;

namespace {

// A null or empty name is refused before any queue record is read or written.
bool badName(const char* queue) { return !queue || !*queue; }

// Each queue has one numeric counter item in "TpxMsgAdviceQuib", named after the queue; every post
// adds one, for example 5 becomes 6. The cast back to int32_t lets the count wrap instead of
// stopping.
void raisePostCounter(const char* queue) {
  // Under the collection's lock so that two posters never write the same value (an unchanged
  // value sends no notice, which would leave a message unserved).
  HQUIB advice = FacilityState().advice;
  quibLock(advice);
  uint32_t n = uint32_t(quibGetNumeric(advice, queue));
  quibSetNumeric(advice, queue, int32_t(n + 1));
  quibUnlock(advice);
}

// A block in the shared heap holding a copy of name and data; null on failure.
uint8_t* makeBlock(const char* name, const void* data, uint32_t length) {
  // The name is stored with its terminating zero, so "cmd" takes 4 bytes; a null name takes none
  // and leaves the name reference 0.
  size_t nameLen = name ? std::strlen(name) + 1 : 0;
  size_t size = kBHeader + size_t(length) + nameLen;
  if (size > 0x7FFFFFFF) return nullptr;
  auto* block = static_cast<uint8_t*>(quibAlloc(uint32_t(size)));
  if (!block) return nullptr;
  // Block references are 32-bit, so the whole block must end below 4 GiB.
  if (reinterpret_cast<uintptr_t>(block) + size > 0xFFFFFFFFull) {
    quibFree(block);  // outside what a 32-bit reference can name
    return nullptr;
  }
  uint32_t ref = RefOf(block);
  if (length) std::memcpy(block + kBHeader, data, length);
  if (name) std::memcpy(block + kBHeader + length, name, nameLen);
  // References are block addresses plus offsets. With length 10, the data sits at ref+kBHeader and
  // the name at ref+kBHeader+10.
  svx::StoreLe32(block + kBName, name ? ref + uint32_t(kBHeader) + length : 0);
  svx::StoreLe32(block + kBData, length ? ref + uint32_t(kBHeader) : 0);
  svx::StoreLe32(block + kBLength, length);
  // A fresh block is not taken, so msgFree ignores it until a receiver takes it.
  svx::StoreLe32(block + kBTaken, 0);
  return block;
}

}  // namespace

extern "C" {

int32_t msgPost(const char* queue, const char* name, const void* data, uint32_t length) {
  if (int32_t err = EnsureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  if (length && !data) return MSG_INVALID_ARGUMENT;
  {
    QueueLock q(queue);
    // The full check comes before the allocation, so a full queue allocates nothing.
    if (Field(q.rec, kMsgCount) >= kMaxMessages) return MSG_QUEUE_FULL;
    uint8_t* block = makeBlock(name, data, length);
    if (!block) return MSG_ALLOC_FAILED;
    uint32_t tail = Field(q.rec, kMsgTail) % kMaxMessages;
    SetMsgRef(q.rec, tail, RefOf(block));
    SetField(q.rec, kMsgTail, (tail + 1) % kMaxMessages);
    SetField(q.rec, kMsgCount, Field(q.rec, kMsgCount) + 1);
    // If the record cannot be stored, the stored queue is unchanged, so the new block is freed
    // here.
    if (!q.write()) {
      quibFree(block);
      return MSG_ALLOC_FAILED;
    }
  }
  // This runs after the queue lock's scope has closed. The dispatcher takes the same shared lock
  // when it serves the notice.
  raisePostCounter(queue);
  return 0;
}

int32_t msgReceive(const char* queue, uint32_t timeoutMs, int32_t take, void** block) {
  // The block pointer is cleared first, so every error return leaves it null.
  if (block) *block = nullptr;
  if (int32_t err = EnsureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  plat::Event wake;
  uint32_t handed = 0;  // written by the dispatcher, under the lock, while this thread waits
  {
    QueueLock q(queue);
    // A thread keeps at most one waiter entry per queue, so any earlier registration by this
    // thread is dropped first.
    RemoveOwnWaiter(q.rec);
    if (Field(q.rec, kMsgCount) > 0) {
      uint8_t* b = BlockAt(MsgRef(q.rec, Field(q.rec, kMsgHead)));
      if (take) {
        PopMessage(q.rec);
        // The block is marked taken only when the caller receives it; otherwise it is freed below.
        if (block) svx::StoreLe32(b + kBTaken, 1);
      }
      q.write();
      if (block) *block = b;
      else if (take) quibFree(b);
      return 0;
    }
    if (timeoutMs == 0) {
      q.write();
      return MSG_NO_MESSAGE;
    }
    uint32_t k = ClaimWaiterSlot(q.rec);
    if (k == kNotFound) {
      q.write();
      return MSG_WAITERS_FULL;
    }
    // The record lives in a shared collection, so it holds tokens rather than pointers. The
    // dispatcher turns them back into this frame's event and result slot through LocalGet.
    uint32_t wakeToken = LocalAdd(&wake), resultToken = LocalAdd(&handed);
    SetWaiter(q.rec, k, kWWake, wakeToken);
    SetWaiter(q.rec, k, kWResult, resultToken);
    SetWaiter(q.rec, k, kWTake, take ? 1 : 0);
    // Both tokens are recorded before this check, so RemoveWaiter drops whichever one was
    // obtained.
    if (!wakeToken || !resultToken) {
      RemoveWaiter(q.rec, k);
      q.write();
      return MSG_WAITERS_FULL;
    }
    q.write();
  }
  wake.wait(timeoutMs);
  // Whatever ended the wait, the entry goes now: it names this frame's variables.
  QueueLock q(queue);
  uint32_t k = FindWaiter(q.rec, plat::threadId());
  if (k == kNotFound) return MSG_WAITER_GONE;
  RemoveWaiter(q.rec, k);
  q.write();
  // If the dispatcher never wrote a reference, the wait ended by timeout and no message is handed
  // out.
  if (!handed) return MSG_NO_MESSAGE;
  uint8_t* b = BlockAt(handed);
  if (block) *block = b;
  else if (take) quibFree(b);
  return 0;
}

int32_t msgNotifyEvent(const char* queue, plat::Event* event) {
  if (int32_t err = EnsureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  if (!event) return MSG_INVALID_ARGUMENT;
  QueueLock q(queue);
  RemoveOwnWaiter(q.rec);
  int32_t rc = 0;
  if (Field(q.rec, kMsgCount) > 0) {
    // With messages already queued, nothing is registered and the caller is told to receive
    // instead.
    rc = MSG_MESSAGES_WAITING;
  } else if (uint32_t k = ClaimWaiterSlot(q.rec); k == kNotFound) {
    rc = MSG_WAITERS_FULL;
  } else if (uint32_t token = LocalAdd(event); token) {
    SetWaiter(q.rec, k, kWNotify, token);
  } else {
    RemoveWaiter(q.rec, k);
    rc = MSG_WAITERS_FULL;
  }
  q.write();
  return rc;
}

int32_t msgNotifyWindow(const char* queue, plat::Wnd window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam, uint32_t timeoutMs) {
  if (int32_t err = EnsureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  if (!window || !message || !timeoutMs) return MSG_INVALID_ARGUMENT;
  QueueLock q(queue);
  RemoveOwnWaiter(q.rec);
  if (Field(q.rec, kMsgCount) > 0) {
    q.write();
    return MSG_MESSAGES_WAITING;
  }
  uint32_t k = ClaimWaiterSlot(q.rec);
  if (k == kNotFound) {
    q.write();
    return MSG_WAITERS_FULL;
  }
  uint32_t self = plat::threadId();
  // The timer id is the thread id. The noted deadline lets serveTimer ignore a timer left over
  // from an earlier registration, and the thread item records which queue to search.
  if (timeoutMs != MSG_INFINITE) {
    NoteTimerDeadline(self, timeoutMs);
    if (!plat::setTimer(FacilityState().window, self, timeoutMs)) {
      RemoveWaiter(q.rec, k);
      q.write();
      return MSG_TIMER_FAILED;
    }
    quibSetString(FacilityState().shared, ThreadItemTag(self).c_str(), queue);
  }
  SetWaiter(q.rec, k, kWWindow, window);
  SetWaiter(q.rec, k, kWMessage, message);
  // Only 32 bits of wParam and lParam are kept. The dispatcher sign-extends lParam back when it
  // posts the message.
  SetWaiter(q.rec, k, kWParamW, uint32_t(wParam));
  SetWaiter(q.rec, k, kWParamL, uint32_t(lParam));
  q.write();
  return 0;
}

void msgFree(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  // A block that was only looked at is still referenced by the queue, so it stays allocated.
  if (b && svx::LoadLe32(b + kBTaken) == 1) quibFree(b);
}

const uint8_t* msgBlockData(const void* block) {
  return block ? BlockAt(svx::LoadLe32(static_cast<const uint8_t*>(block) + kBData)) : nullptr;
}

uint32_t msgBlockLength(const void* block) {
  return block ? svx::LoadLe32(static_cast<const uint8_t*>(block) + kBLength) : 0;
}

const char* msgBlockName(const void* block) {
  return block ? reinterpret_cast<const char*>(BlockAt(svx::LoadLe32(static_cast<const uint8_t*>(block) + kBName)))
               : nullptr;
}

}  // extern "C"
