// The queue dispatcher: a thread with a hidden window that gets a change notice for every
// post (the post counters of "TpxMsgAdviceQuib") and serves one waiting receiver per notice,
// and that posts the window message of a window waiter whose timeout passed.
#include <atomic>
#include <cstring>
#include <thread>

#include "msgqueue.h"
#include "msgrecord.h"

namespace svx::link::msgq {

namespace {

constexpr uint32_t kSystemError = 1;  // a platform call failed without a code of its own
constexpr uint32_t kMaxQueueName = 64;

std::atomic<int32_t> g_startCounter{-1};
std::atomic<bool> g_started{false};
int32_t g_startError = 0;
Facility g_facility;

void postWaiterMessage(const Record& r, uint32_t k) {
  plat::postMessage(Waiter(r, k, kWWindow), Waiter(r, k, kWMessage), Waiter(r, k, kWParamW),
                    intptr_t(int32_t(Waiter(r, k, kWParamL))));
}

// One post happened on the queue named by the notice: serve one unserved waiter.
void serveQueue(const char* queue) {
  QueueLock q(queue);
  if (Field(q.rec, kMsgCount) == 0) return;
  uint32_t k = FindWaiter(q.rec, 0);
  if (k == kNotFound) return;
  SetWaiter(q.rec, k, kWServed, 1);
  if (Waiter(q.rec, k, kWWake)) {
    auto* wake = static_cast<plat::Event*>(LocalGet(Waiter(q.rec, k, kWWake)));
    auto* slot = static_cast<uint32_t*>(LocalGet(Waiter(q.rec, k, kWResult)));
    if (!wake || !slot) {
      RemoveWaiter(q.rec, k);  // its receiver is gone: nothing to hand over
    } else {
      uint32_t ref = MsgRef(q.rec, Field(q.rec, kMsgHead));
      if (Waiter(q.rec, k, kWTake)) {
        svx::StoreLe32(BlockAt(ref) + kBTaken, 1);
        PopMessage(q.rec);
      }
      *slot = ref;
      wake->set();
    }
  } else if (auto* notify = static_cast<plat::Event*>(LocalGet(Waiter(q.rec, k, kWNotify)))) {
    notify->set();
    RemoveWaiter(q.rec, k);
  } else {
    if (Waiter(q.rec, k, kWWindow)) postWaiterMessage(q.rec, k);
    RemoveWaiter(q.rec, k);
  }
  q.write();
}

void serveAdvice(intptr_t noticeBlock) {
  auto* notice = reinterpret_cast<const uint8_t*>(noticeBlock);
  if (!notice) return;
  uint32_t len = uint32_t(notice[0]) | uint32_t(notice[1]) << 8;
  if (len == 0 || len > kMaxQueueName) return;
  char queue[kMaxQueueName + 1];
  std::memcpy(queue, notice + 2, len);  // the receiver copies before it returns
  queue[len] = 0;
  serveQueue(queue);
}

// The timer of a window waiter ran out before a message came.
void serveTimer(uint32_t threadId) {
  if (!TimerDue(threadId)) return;  // left over from an earlier registration of that thread
  char queue[kMaxQueueName + 1] = {};
  quibGetString(g_facility.shared, ThreadItemTag(threadId).c_str(), queue, sizeof queue);
  if (queue[0]) {
    QueueLock q(queue);
    uint32_t k = FindWaiter(q.rec, threadId);
    if (k != kNotFound && Waiter(q.rec, k, kWWindow)) {
      postWaiterMessage(q.rec, k);
      RemoveWaiter(q.rec, k);
    }
    q.write();
  }
  plat::killTimer(g_facility.window, threadId);
}

intptr_t dispatcherProc(plat::Wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void*) {
  if (msg == g_facility.adviceMessage) serveAdvice(lParam);
  else if (msg == plat::kWmTimer) serveTimer(uint32_t(wParam));
  return 0;
}

int32_t startFacility() {
  g_facility.adviceMessage = plat::registerWindowMessage("Quib_Advice");
  if (!g_facility.adviceMessage) return kSystemError;
  g_facility.shared = quibOpenShared("TpxMsgSharedQuib");
  g_facility.advice = quibOpenShared("TpxMsgAdviceQuib");
  if (!g_facility.shared || !g_facility.advice) return MSG_COLLECTIONS_FAILED;
  g_facility.window = plat::createWindow(&dispatcherProc, nullptr);
  if (!g_facility.window) return kSystemError;
  if (!quibRequestAdvice(g_facility.advice, g_facility.window, 1)) return MSG_ADVICE_FAILED;
  return 0;
}

void closeFacility() {
  if (g_facility.window) plat::destroyWindow(g_facility.window);
  if (g_facility.shared) quibClose(g_facility.shared);
  if (g_facility.advice) quibClose(g_facility.advice);
  g_facility = Facility{};
}

void dispatcherThread() {
  int32_t err = startFacility();
  if (err) closeFacility();
  g_startError = err;
  g_started.store(true, std::memory_order_release);
  if (err) return;
  plat::Message m;
  while (plat::getMessage(&m)) plat::dispatchMessage(m);
}

}  // namespace

const Facility& FacilityState() { return g_facility; }

int32_t EnsureStarted() {
  if (!g_started.load(std::memory_order_acquire)) {
    if (g_startCounter.fetch_add(1) == -1) std::thread(dispatcherThread).detach();
    while (!g_started.load(std::memory_order_acquire)) plat::sleepMs(10);
  }
  return g_startError;
}

}  // namespace svx::link::msgq
