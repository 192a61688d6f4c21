// Message queues: posting, the three ways of receiving, the limits and the dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/msgqueue.h"
#include "link/msgrecord.h"
#include "quib.h"

namespace msgq = svx::link::msgq;

namespace {

msgq::Record readRecord(const char* queue) {
  msgq::Record r{};
  HQUIB h = quibOpenShared("TpxMsgSharedQuib");
  if (quibGetItem(h, queue, r.data(), uint32_t(r.size())) != r.size()) r.fill(0);
  quibClose(h);
  return r;
}
uint32_t messageCount(const char* q) { return msgq::Field(readRecord(q), msgq::kMsgCount); }
uint32_t waiterCount(const char* q) { return msgq::Field(readRecord(q), msgq::kWaiterCount); }

// Counts the window messages a window of this thread receives.
struct Catcher {
  static intptr_t proc(plat::Wnd, uint32_t msg, uintptr_t w, intptr_t l, void* user) {
    auto* self = static_cast<Catcher*>(user);
    if (msg == plat::kWmUser + 5) {
      ++self->count;
      self->wParam = w;
      self->lParam = l;
      self->arrivedAt = plat::tickCount();
    }
    return 0;
  }
  Catcher() { wnd = plat::createWindow(&proc, this); }
  ~Catcher() { plat::destroyWindow(wnd); }
  // Serves this thread's messages for ms milliseconds.
  void pump(uint32_t ms) {
    uint32_t end = plat::tickCount() + ms;
    for (int32_t left; (left = int32_t(end - plat::tickCount())) > 0;) {
      plat::Message m;
      if (plat::getMessage(&m, uint32_t(left))) plat::dispatchMessage(m);
    }
  }
  plat::Wnd wnd = 0;
  int count = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t arrivedAt = 0;
};

// Threads that each run a first step, stay alive (a thread id must not be reused while its
// waiter entry exists), and run a second step on request.
struct Crew {
  explicit Crew(int n, std::function<void(int)> first) {
    for (int i = 0; i < n; ++i)
      threads.emplace_back([this, i, first] {
        first(i);
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        cv.notify_all();
        for (;;) {
          cv.wait(lock, [&] { return quit || step.count(i); });
          if (quit) return;
          auto fn = step[i];
          step.erase(i);
          lock.unlock();
          fn();
          lock.lock();
          ++done;
          cv.notify_all();
        }
      });
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return ready == n; });
  }
  void run(int i, std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(mutex);
    int before = done;
    step[i] = std::move(fn);
    cv.notify_all();
    cv.wait(lock, [&] { return done > before; });
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
  }
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable cv;
  std::map<int, std::function<void()>> step;
  int ready = 0, done = 0;
  bool quit = false;
};

// Each test starts from empty queues, also when the whole program runs in one process.
class MsgQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* q : {"Q", "Svx", "Stevanox", "CommThread"})
      while (msgReceive(q, 0, 1, nullptr) == 0) {
      }
  }
};

TEST_F(MsgQueue, ArgumentsAreChecked) {
  plat::Event ev;
  EXPECT_EQ(msgPost("", nullptr, nullptr, 0), MSG_NO_QUEUE_NAME);
  EXPECT_EQ(msgPost(nullptr, nullptr, nullptr, 0), MSG_NO_QUEUE_NAME);
  EXPECT_EQ(msgPost("Q", nullptr, nullptr, 4), MSG_INVALID_ARGUMENT);
  EXPECT_EQ(msgNotifyEvent("Q", nullptr), MSG_INVALID_ARGUMENT);
  EXPECT_EQ(msgNotifyWindow("Q", 0, plat::kWmUser, 0, 0, 100), MSG_INVALID_ARGUMENT);
  EXPECT_EQ(msgNotifyWindow("Q", 5, 0, 0, 0, 100), MSG_INVALID_ARGUMENT);
  EXPECT_EQ(msgNotifyWindow("Q", 5, plat::kWmUser, 0, 0, 0), MSG_INVALID_ARGUMENT);
  EXPECT_EQ(msgReceive("", 0, 1, nullptr), MSG_NO_QUEUE_NAME);
  EXPECT_EQ(messageCount("Q"), 0u);
}

TEST_F(MsgQueue, BlockCarriesCopiesOfNameAndData) {
  ASSERT_EQ(msgPost("Svx", "Stevanox", "id0\r", 5), 0);
  ASSERT_EQ(msgPost("Svx", nullptr, nullptr, 0), 0);  // an empty signal
  void* b = nullptr;
  ASSERT_EQ(msgReceive("Svx", 0, 1, &b), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(msgBlockLength(b), 5u);
  EXPECT_STREQ(reinterpret_cast<const char*>(msgBlockData(b)), "id0\r");
  EXPECT_STREQ(msgBlockName(b), "Stevanox");
  // Layout: data right after the 16-byte header, the name after the data.
  auto* raw = static_cast<const uint8_t*>(b);
  EXPECT_EQ(msgBlockData(b), raw + 16);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(msgBlockName(b)), raw + 21);
  EXPECT_EQ(svx::LoadLe32(raw + msgq::kBTaken), 1u);
  msgFree(b);
  ASSERT_EQ(msgReceive("Svx", 0, 1, &b), 0);
  EXPECT_EQ(msgBlockLength(b), 0u);
  EXPECT_EQ(msgBlockData(b), nullptr);
  EXPECT_EQ(msgBlockName(b), nullptr);
  msgFree(b);
  EXPECT_EQ(messageCount("Svx"), 0u);
}

TEST_F(MsgQueue, LookTakeAndFree) {
  ASSERT_EQ(msgPost("Q", "R", "a", 2), 0);
  void* looked = nullptr;
  ASSERT_EQ(msgReceive("Q", 0, 0, &looked), 0);
  msgFree(looked);  // only looked at: stays queued and intact
  EXPECT_EQ(messageCount("Q"), 1u);
  void* again = nullptr;
  ASSERT_EQ(msgReceive("Q", 0, 0, &again), 0);
  EXPECT_EQ(again, looked);
  EXPECT_STREQ(reinterpret_cast<const char*>(msgBlockData(again)), "a");
  // Take without an out block frees it at once.
  ASSERT_EQ(msgReceive("Q", 0, 1, nullptr), 0);
  EXPECT_EQ(messageCount("Q"), 0u);
  EXPECT_EQ(msgReceive("Q", 0, 1, nullptr), MSG_NO_MESSAGE);
  EXPECT_EQ(waiterCount("Q"), 0u);  // timeout 0 leaves no waiter entry
}

TEST_F(MsgQueue, FullQueueAnswers9001) {
  for (int i = 0; i < 128; ++i) ASSERT_EQ(msgPost("Q", nullptr, &i, sizeof i), 0) << i;
  EXPECT_EQ(msgPost("Q", nullptr, nullptr, 0), MSG_QUEUE_FULL);
  for (int i = 0; i < 128; ++i) {  // in order, and the ring wraps cleanly afterwards
    void* b = nullptr;
    ASSERT_EQ(msgReceive("Q", 0, 1, &b), 0);
    int v = -1;
    std::memcpy(&v, msgBlockData(b), sizeof v);
    EXPECT_EQ(v, i);
    msgFree(b);
  }
  ASSERT_EQ(msgPost("Q", nullptr, "z", 1), 0);
  EXPECT_EQ(msgReceive("Q", 0, 1, nullptr), 0);
}

TEST_F(MsgQueue, WindowWaiterIsServedOnce) {
  Catcher c;
  ASSERT_EQ(msgNotifyWindow("Stevanox", c.wnd, plat::kWmUser + 5, 0x111, -2, MSG_INFINITE), 0);
  EXPECT_EQ(waiterCount("Stevanox"), 1u);
  ASSERT_EQ(msgPost("Stevanox", "Svx", "ok?", 4), 0);
  c.pump(150);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.wParam, 0x111u);
  EXPECT_EQ(c.lParam, -2);
  EXPECT_EQ(waiterCount("Stevanox"), 0u);
  ASSERT_EQ(msgPost("Stevanox", "Svx", "two?", 5), 0);  // no waiter left: only queued
  c.pump(150);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(messageCount("Stevanox"), 2u);
  // With messages queued a registration is refused and leaves nothing behind.
  EXPECT_EQ(msgNotifyWindow("Stevanox", c.wnd, plat::kWmUser + 5, 0, 0, 1000), MSG_MESSAGES_WAITING);
  EXPECT_EQ(waiterCount("Stevanox"), 0u);
  // The callers' pattern: drop stale messages while 9003, then register.
  int dropped = 0;
  while (msgNotifyWindow("Stevanox", c.wnd, plat::kWmUser + 5, 0, 0, 1000) == MSG_MESSAGES_WAITING) {
    ASSERT_EQ(msgReceive("Stevanox", 0, 1, nullptr), 0);
    ++dropped;
  }
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(waiterCount("Stevanox"), 1u);
}

TEST_F(MsgQueue, WindowWaiterServedByAnotherThreadsPost) {
  Catcher c;
  ASSERT_EQ(msgNotifyWindow("Stevanox", c.wnd, plat::kWmUser + 5, 0, 0, 5000), 0);
  std::thread poster([] { msgPost("Stevanox", "Svx", "x?", 3); });
  c.pump(300);
  poster.join();
  EXPECT_EQ(c.count, 1);
}

TEST_F(MsgQueue, WindowWaiterTimesOut) {
  Catcher c;
  uint32_t start = plat::tickCount();
  ASSERT_EQ(msgNotifyWindow("Stevanox", c.wnd, plat::kWmUser + 5, 3, 4, 1000), 0);
  HQUIB shared = quibOpenShared("TpxMsgSharedQuib");
  std::string tag = msgq::ThreadItemTag(plat::threadId());
  char name[32] = {};
  quibGetString(shared, tag.c_str(), name, sizeof name);
  EXPECT_STREQ(name, "Stevanox");
  while (c.count == 0 && plat::tickCount() - start < 3000) c.pump(20);
  c.pump(200);  // and nothing more follows
  EXPECT_EQ(c.count, 1);
  EXPECT_GE(c.arrivedAt - start, 950u);
  EXPECT_LE(c.arrivedAt - start, 3000u);  // generous: a loaded machine serves late
  EXPECT_EQ(msgReceive("Stevanox", 0, 1, nullptr), MSG_NO_MESSAGE);
  EXPECT_EQ(waiterCount("Stevanox"), 0u);
  EXPECT_EQ(quibGetType(shared, tag.c_str()), 0u);  // its "Thread%u" item is gone
  // A post after the timeout finds no waiter: the window message is not posted again.
  ASSERT_EQ(msgPost("Stevanox", nullptr, nullptr, 0), 0);
  c.pump(150);
  EXPECT_EQ(c.count, 1);
  quibClose(shared);
}

TEST_F(MsgQueue, WindowWaiterServedBeforeTimerGetsNoSecondMessage) {
  Catcher c;
  ASSERT_EQ(msgNotifyWindow("Stevanox", c.wnd, plat::kWmUser + 5, 0, 0, 300), 0);
  ASSERT_EQ(msgPost("Stevanox", nullptr, nullptr, 0), 0);
  c.pump(700);
  EXPECT_EQ(c.count, 1);
}

// A timer message that was already queued when its waiter was served must not fire the
// thread's next registration early.
TEST_F(MsgQueue, StaleTimerMessageIsIgnored) {
  Catcher c;
  ASSERT_EQ(msgNotifyWindow("Stevanox", c.wnd, plat::kWmUser + 5, 0, 0, 5000), 0);
  plat::postMessage(msgq::FacilityState().window, plat::kWmTimer, plat::threadId(), 0);
  c.pump(200);
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(waiterCount("Stevanox"), 1u);
  ASSERT_EQ(msgPost("Stevanox", nullptr, nullptr, 0), 0);
  c.pump(100);
  EXPECT_EQ(c.count, 1);
}

TEST_F(MsgQueue, WaitingReceiverGetsThePost) {
  std::thread poster([] {
    plat::sleepMs(100);
    msgPost("Stevanox", "Svx", "answer?", 8);
  });
  void* b = nullptr;
  uint32_t start = plat::tickCount();
  ASSERT_EQ(msgReceive("Stevanox", 5000, 1, &b), 0);
  EXPECT_LT(plat::tickCount() - start, 2000u);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(msgBlockData(b)), "answer?");
  msgFree(b);
  poster.join();
  EXPECT_EQ(messageCount("Stevanox"), 0u);
  EXPECT_EQ(waiterCount("Stevanox"), 0u);
  // A wait that runs out removes its own entry.
  EXPECT_EQ(msgReceive("Stevanox", 50, 1, &b), MSG_NO_MESSAGE);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(waiterCount("Stevanox"), 0u);
}

TEST_F(MsgQueue, EventWaiterIsSignalledAndRemoved) {
  plat::Event ev;
  ASSERT_EQ(msgNotifyEvent("CommThread", &ev), 0);
  EXPECT_FALSE(ev.wait(0));
  ASSERT_EQ(msgPost("CommThread", nullptr, nullptr, 0), 0);
  EXPECT_TRUE(ev.wait(2000));
  EXPECT_EQ(waiterCount("CommThread"), 0u);
  EXPECT_EQ(msgNotifyEvent("CommThread", &ev), MSG_MESSAGES_WAITING);
  EXPECT_EQ(waiterCount("CommThread"), 0u);
}

// Seventeen simultaneous waiters: the last is refused. A free entry is then reused even when
// the ring's tail sits on a used one, and every waiter is served by one post each.
TEST_F(MsgQueue, WaiterTableLimitAndReuse) {
  constexpr int kN = 16;
  std::vector<std::unique_ptr<plat::Event>> events;
  for (int i = 0; i < kN; ++i) events.push_back(std::make_unique<plat::Event>());
  std::atomic<int> failures{0};
  Crew crew(kN, [&](int i) {
    if (msgNotifyEvent("Q", events[i].get()) != 0) ++failures;
  });
  EXPECT_EQ(failures.load(), 0);
  plat::Event mine;
  EXPECT_EQ(msgNotifyEvent("Q", &mine), MSG_WAITERS_FULL);
  EXPECT_EQ(msgReceive("Q", 10, 1, nullptr), MSG_WAITERS_FULL);
  EXPECT_EQ(waiterCount("Q"), 16u);
  // Waiter 5 leaves (its next operation removes its leftover entry) out of ring order.
  crew.run(5, [] { msgReceive("Q", 0, 1, nullptr); });
  EXPECT_EQ(waiterCount("Q"), 15u);
  ASSERT_EQ(msgNotifyEvent("Q", &mine), 0);
  EXPECT_EQ(waiterCount("Q"), 16u);
  for (int i = 0; i < kN; ++i) ASSERT_EQ(msgPost("Q", nullptr, nullptr, 0), 0);
  EXPECT_TRUE(mine.wait(2000));
  for (int i = 0; i < kN; ++i) {
    if (i == 5) continue;
    EXPECT_TRUE(events[i]->wait(2000)) << i;
  }
  EXPECT_FALSE(events[5]->wait(0));
  EXPECT_EQ(waiterCount("Q"), 0u);
}

}  // namespace
