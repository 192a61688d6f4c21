// The queue operations. Every change of a queue happens under the lock of
// "TpxMsgSharedQuib"; a post then raises the queue's counter in "TpxMsgAdviceQuib", whose
// change notice makes the dispatcher serve a waiting receiver.
#include "msgqueue.h"

#include <cstring>

#include "msgrecord.h"

using namespace msgq;

namespace {

bool badName(const char* queue) { return !queue || !*queue; }

void raisePostCounter(const char* queue) {
  // Under the collection's lock so that two posters never write the same value (an unchanged
  // value sends no notice, which would leave a message unserved).
  HQUIB advice = facility().advice;
  quibLock(advice);
  uint32_t n = uint32_t(quibGetNumeric(advice, queue));
  quibSetNumeric(advice, queue, int32_t(n + 1));
  quibUnlock(advice);
}

// A block in the shared heap holding a copy of name and data; null on failure.
uint8_t* makeBlock(const char* name, const void* data, uint32_t length) {
  size_t nameLen = name ? std::strlen(name) + 1 : 0;
  size_t size = kBHeader + size_t(length) + nameLen;
  if (size > 0x7FFFFFFF) return nullptr;
  auto* block = static_cast<uint8_t*>(quibAlloc(uint32_t(size)));
  if (!block) return nullptr;
  if (reinterpret_cast<uintptr_t>(block) + size > 0xFFFFFFFFull) {
    quibFree(block);  // outside what a 32-bit reference can name
    return nullptr;
  }
  uint32_t ref = refOf(block);
  if (length) std::memcpy(block + kBHeader, data, length);
  if (name) std::memcpy(block + kBHeader + length, name, nameLen);
  svx::StoreLe32(block + kBName, name ? ref + uint32_t(kBHeader) + length : 0);
  svx::StoreLe32(block + kBData, length ? ref + uint32_t(kBHeader) : 0);
  svx::StoreLe32(block + kBLength, length);
  svx::StoreLe32(block + kBTaken, 0);
  return block;
}

}  // namespace

extern "C" {

int32_t msgPost(const char* queue, const char* name, const void* data, uint32_t length) {
  if (int32_t err = ensureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  if (length && !data) return MSG_INVALID_ARGUMENT;
  {
    QueueLock q(queue);
    if (field(q.rec, kMsgCount) >= kMaxMessages) return MSG_QUEUE_FULL;
    uint8_t* block = makeBlock(name, data, length);
    if (!block) return MSG_ALLOC_FAILED;
    uint32_t tail = field(q.rec, kMsgTail) % kMaxMessages;
    setMsgRef(q.rec, tail, refOf(block));
    setField(q.rec, kMsgTail, (tail + 1) % kMaxMessages);
    setField(q.rec, kMsgCount, field(q.rec, kMsgCount) + 1);
    if (!q.write()) {
      quibFree(block);
      return MSG_ALLOC_FAILED;
    }
  }
  raisePostCounter(queue);
  return 0;
}

int32_t msgReceive(const char* queue, uint32_t timeoutMs, int32_t take, void** block) {
  if (block) *block = nullptr;
  if (int32_t err = ensureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  plat::Event wake;
  uint32_t handed = 0;  // written by the dispatcher, under the lock, while this thread waits
  {
    QueueLock q(queue);
    removeOwnWaiter(q.rec);
    if (field(q.rec, kMsgCount) > 0) {
      uint8_t* b = blockAt(msgRef(q.rec, field(q.rec, kMsgHead)));
      if (take) {
        popMessage(q.rec);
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
    uint32_t k = claimWaiterSlot(q.rec);
    if (k == kNotFound) {
      q.write();
      return MSG_WAITERS_FULL;
    }
    uint32_t wakeToken = localAdd(&wake), resultToken = localAdd(&handed);
    setWaiter(q.rec, k, kWWake, wakeToken);
    setWaiter(q.rec, k, kWResult, resultToken);
    setWaiter(q.rec, k, kWTake, take ? 1 : 0);
    if (!wakeToken || !resultToken) {
      removeWaiter(q.rec, k);
      q.write();
      return MSG_WAITERS_FULL;
    }
    q.write();
  }
  wake.wait(timeoutMs);
  // Whatever ended the wait, the entry goes now: it names this frame's variables.
  QueueLock q(queue);
  uint32_t k = findWaiter(q.rec, plat::threadId());
  if (k == kNotFound) return MSG_WAITER_GONE;
  removeWaiter(q.rec, k);
  q.write();
  if (!handed) return MSG_NO_MESSAGE;
  uint8_t* b = blockAt(handed);
  if (block) *block = b;
  else if (take) quibFree(b);
  return 0;
}

int32_t msgNotifyEvent(const char* queue, plat::Event* event) {
  if (int32_t err = ensureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  if (!event) return MSG_INVALID_ARGUMENT;
  QueueLock q(queue);
  removeOwnWaiter(q.rec);
  int32_t rc = 0;
  if (field(q.rec, kMsgCount) > 0) {
    rc = MSG_MESSAGES_WAITING;
  } else if (uint32_t k = claimWaiterSlot(q.rec); k == kNotFound) {
    rc = MSG_WAITERS_FULL;
  } else if (uint32_t token = localAdd(event); token) {
    setWaiter(q.rec, k, kWNotify, token);
  } else {
    removeWaiter(q.rec, k);
    rc = MSG_WAITERS_FULL;
  }
  q.write();
  return rc;
}

int32_t msgNotifyWindow(const char* queue, plat::Wnd window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam, uint32_t timeoutMs) {
  if (int32_t err = ensureStarted()) return err;
  if (badName(queue)) return MSG_NO_QUEUE_NAME;
  if (!window || !message || !timeoutMs) return MSG_INVALID_ARGUMENT;
  QueueLock q(queue);
  removeOwnWaiter(q.rec);
  if (field(q.rec, kMsgCount) > 0) {
    q.write();
    return MSG_MESSAGES_WAITING;
  }
  uint32_t k = claimWaiterSlot(q.rec);
  if (k == kNotFound) {
    q.write();
    return MSG_WAITERS_FULL;
  }
  uint32_t self = plat::threadId();
  if (timeoutMs != MSG_INFINITE) {
    noteTimerDeadline(self, timeoutMs);
    if (!plat::setTimer(facility().window, self, timeoutMs)) {
      removeWaiter(q.rec, k);
      q.write();
      return MSG_TIMER_FAILED;
    }
    quibSetString(facility().shared, threadItemTag(self).c_str(), queue);
  }
  setWaiter(q.rec, k, kWWindow, window);
  setWaiter(q.rec, k, kWMessage, message);
  setWaiter(q.rec, k, kWParamW, uint32_t(wParam));
  setWaiter(q.rec, k, kWParamL, uint32_t(lParam));
  q.write();
  return 0;
}

void msgFree(void* block) {
  auto* b = static_cast<uint8_t*>(block);
  if (b && svx::LoadLe32(b + kBTaken) == 1) quibFree(b);
}

const uint8_t* msgBlockData(const void* block) {
  return block ? blockAt(svx::LoadLe32(static_cast<const uint8_t*>(block) + kBData)) : nullptr;
}

uint32_t msgBlockLength(const void* block) {
  return block ? svx::LoadLe32(static_cast<const uint8_t*>(block) + kBLength) : 0;
}

const char* msgBlockName(const void* block) {
  return block ? reinterpret_cast<const char*>(blockAt(svx::LoadLe32(static_cast<const uint8_t*>(block) + kBName)))
               : nullptr;
}

}  // extern "C"
