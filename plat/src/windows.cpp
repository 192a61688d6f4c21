// Windows, per-thread message queues, synchronous sends and window timers.
//
// A window handle is (process id << 10) | index, the index 1..1023 naming a slot of the
// owning process's window table. Process ids on Linux stay below 2^22, so every handle fits
// in 32 bits and is unique across the processes running at one time; a process reading a
// handle that another process made can tell that process from it and test whether it runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "plat/plat.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kIndexBits = 10;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxPid = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kMinTimerPeriodMs = 10;
constexpr uint32_t kForever = 0xFFFFFFFFu;

struct Queue;

// A message sent from another thread, waiting to be handled by the receiving thread.
struct SentRecord {
  Message msg;
  intptr_t result = 0;
  bool done = false;
  std::shared_ptr<Queue> sender;
};

struct Queue {
  uint32_t pid = 0;
  uint32_t tid = 0;
  std::mutex mutex;
  std::condition_variable changed;  // posted, sent or completed sends
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SentRecord>> sent;
  bool quit = false;
  int quitCode = 0;
  bool ended = false;  // the owner thread has finished
};

struct WindowEntry {
  WndProc proc = nullptr;
  void* user = nullptr;
  uint32_t tid = 0;
  std::shared_ptr<Queue> queue;
};

struct Timer {
  Wnd wnd = 0;
  uintptr_t id = 0;
  uint32_t periodMs = 0;
  Clock::time_point due;
  bool pending = false;  // a kWmTimer of this timer waits in the queue
};

// The state of one process. A forked child starts a fresh one (its parent's threads,
// windows and locks are not its own); the old one is left alone, as it may be locked.
struct State {
  uint32_t pid = 0;
  std::mutex mutex;  // windows, queues
  std::unordered_map<uint32_t, WindowEntry> windows;  // by index
  uint32_t nextIndex = 1;
  std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;  // by thread id

  std::mutex timerMutex;
  std::condition_variable timerChanged;
  std::vector<Timer> timers;
  bool timerThreadRunning = false;
};

std::atomic<State*> g_state{nullptr};

// Never freed: threads and thread-exit handlers may still use it while the process ends.
State& state() {
  uint32_t pid = processId();
  State* s = g_state.load(std::memory_order_acquire);
  while (!s || s->pid != pid) {
    State* fresh = new State;
    fresh->pid = pid;
    if (g_state.compare_exchange_strong(s, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
  }
  return *s;
}

void threadEnded(const std::shared_ptr<Queue>& q);

// The calling thread's queue, made on first use; at thread exit its windows are destroyed
// and senders still waiting on it are released.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (queue) threadEnded(queue);
  }
};
thread_local QueueHolder t_queue;

std::shared_ptr<Queue> myQueue() {
  State& s = state();
  uint32_t tid = threadId();
  if (!t_queue.queue || t_queue.queue->pid != s.pid || t_queue.queue->tid != tid) {
    auto q = std::make_shared<Queue>();
    q->pid = s.pid;
    q->tid = tid;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queues[tid] = q;
    t_queue.queue = q;
  }
  return t_queue.queue;
}

bool localIndex(Wnd wnd, uint32_t* index) {
  if (wnd == 0 || (wnd >> kIndexBits) != processId()) return false;
  *index = wnd & kIndexMask;
  return *index != 0;
}

bool findWindow(Wnd wnd, WindowEntry* out) {
  uint32_t index;
  if (!localIndex(wnd, &index)) return false;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.windows.find(index);
  if (it == s.windows.end()) return false;
  if (out) *out = it->second;
  return true;
}

bool pushPosted(Queue& q, const Message& m) {
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.ended) return false;
  q.posted.push_back(m);
  q.changed.notify_all();
  return true;
}

void complete(const std::shared_ptr<SentRecord>& rec, intptr_t result) {
  std::lock_guard<std::mutex> lock(rec->sender->mutex);
  rec->result = result;
  rec->done = true;
  rec->sender->changed.notify_all();
}

intptr_t callWindow(const Message& m) {
  WindowEntry entry;
  if (!findWindow(m.wnd, &entry) || !entry.proc) return 0;
  return entry.proc(m.wnd, m.msg, m.wParam, m.lParam, entry.user);
}

// Handles one message sent by another thread (the window may have gone meanwhile).
void serveSent(const std::shared_ptr<SentRecord>& rec) { complete(rec, callWindow(rec->msg)); }

// Handles every message sent to this thread; the lock is released around each call.
void serveAllSent(Queue& q, std::unique_lock<std::mutex>& lock) {
  while (!q.sent.empty()) {
    std::shared_ptr<SentRecord> rec = q.sent.front();
    q.sent.pop_front();
    lock.unlock();
    serveSent(rec);
    lock.lock();
  }
}

void killTimersOf(Wnd wnd) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.timerMutex);
  std::erase_if(s.timers, [wnd](const Timer& t) { return t.wnd == wnd; });
}

// A kWmTimer left the queue: its timer may post the next one.
void timerRetrieved(Wnd wnd, uintptr_t id) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.timerMutex);
  for (Timer& t : s.timers)
    if (t.wnd == wnd && t.id == id) t.pending = false;
}

Message takePosted(Queue& q, std::unique_lock<std::mutex>& lock) {
  Message m = q.posted.front();
  q.posted.pop_front();
  if (m.msg == kWmTimer) {
    lock.unlock();
    timerRetrieved(m.wnd, m.wParam);
    lock.lock();
  }
  return m;
}

void dropWindow(Wnd wnd, const std::shared_ptr<Queue>& q) {
  killTimersOf(wnd);
  if (!q) return;
  std::lock_guard<std::mutex> lock(q->mutex);
  std::erase_if(q->posted, [wnd](const Message& m) { return m.wnd == wnd; });
}

void threadEnded(const std::shared_ptr<Queue>& q) {
  if (q->pid != processId()) return;  // a forked copy of another process's thread
  State& s = state();
  std::vector<Wnd> gone;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.windows.begin(); it != s.windows.end();) {
      if (it->second.queue == q) {
        gone.push_back((s.pid << kIndexBits) | it->first);
        it = s.windows.erase(it);
      } else {
        ++it;
      }
    }
    auto it = s.queues.find(q->tid);
    if (it != s.queues.end() && it->second == q) s.queues.erase(it);
  }
  for (Wnd wnd : gone) killTimersOf(wnd);
  std::deque<std::shared_ptr<SentRecord>> waiting;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->ended = true;
    q->posted.clear();
    waiting.swap(q->sent);
  }
  for (const auto& rec : waiting) complete(rec, 0);
}

void timerThread(State* s) {
  std::unique_lock<std::mutex> lock(s->timerMutex);
  for (;;) {
    if (s->timers.empty()) {
      s->timerChanged.wait(lock);
      continue;
    }
    Clock::time_point now = Clock::now();
    Clock::time_point next = s->timers.front().due;
    for (const Timer& t : s->timers) next = std::min(next, t.due);
    if (now < next) {
      s->timerChanged.wait_until(lock, next);
      continue;
    }
    std::vector<Timer> fire;
    for (Timer& t : s->timers) {
      if (t.due > now) continue;
      // At most one kWmTimer per timer waits in a queue; a slow receiver skips periods.
      if (!t.pending) {
        t.pending = true;
        fire.push_back(t);
      }
      t.due += std::chrono::milliseconds(t.periodMs);
      if (t.due <= now) t.due = now + std::chrono::milliseconds(t.periodMs);
    }
    lock.unlock();
    std::vector<Wnd> dead;
    for (const Timer& t : fire)
      if (!postMessage(t.wnd, kWmTimer, t.id, 0)) dead.push_back(t.wnd);
    lock.lock();
    for (Wnd wnd : dead)
      std::erase_if(s->timers, [wnd](const Timer& t) { return t.wnd == wnd; });
  }
}

}  // namespace

Wnd createWindow(WndProc proc, void* user) {
  uint32_t pid = processId();
  if (pid > kMaxPid) return 0;
  std::shared_ptr<Queue> q = myQueue();
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Slots are handed out round the table, so a handle is reused as late as possible.
  for (uint32_t tries = 0; tries < kIndexMask; ++tries) {
    uint32_t index = s.nextIndex;
    s.nextIndex = index == kIndexMask ? 1 : index + 1;
    if (s.windows.count(index)) continue;
    s.windows[index] = WindowEntry{proc, user, q->tid, q};
    return (pid << kIndexBits) | index;
  }
  return 0;
}

void destroyWindow(Wnd wnd) {
  uint32_t index;
  if (!localIndex(wnd, &index)) return;
  State& s = state();
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(index);
    if (it == s.windows.end()) return;
    q = it->second.queue;
    s.windows.erase(it);
  }
  dropWindow(wnd, q);
}

bool isWindow(Wnd wnd) {
  if (wnd == 0 || (wnd & kIndexMask) == 0) return false;
  uint32_t pid = wnd >> kIndexBits;
  if (pid == processId()) return findWindow(wnd, nullptr);
  return processAlive(pid);
}

bool isLocalWindow(Wnd wnd) { return findWindow(wnd, nullptr); }

uint32_t windowThread(Wnd wnd) {
  WindowEntry entry;
  return findWindow(wnd, &entry) ? entry.tid : 0;
}

bool postMessage(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (wnd == 0) return pushPosted(*myQueue(), Message{0, msg, wParam, lParam});
  WindowEntry entry;
  if (!findWindow(wnd, &entry)) return false;
  return pushPosted(*entry.queue, Message{wnd, msg, wParam, lParam});
}

bool postThreadMessage(uint32_t tid, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  State& s = state();
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.queues.find(tid);
    if (it == s.queues.end()) return false;
    q = it->second;
  }
  return pushPosted(*q, Message{0, msg, wParam, lParam});
}

intptr_t sendMessage(Wnd wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  WindowEntry entry;
  if (!findWindow(wnd, &entry)) return 0;
  Message m{wnd, msg, wParam, lParam};
  if (entry.tid == threadId()) return entry.proc ? entry.proc(wnd, msg, wParam, lParam, entry.user) : 0;

  std::shared_ptr<Queue> me = myQueue();
  auto rec = std::make_shared<SentRecord>();
  rec->msg = m;
  rec->sender = me;
  {
    std::lock_guard<std::mutex> lock(entry.queue->mutex);
    if (entry.queue->ended) return 0;
    entry.queue->sent.push_back(rec);
    entry.queue->changed.notify_all();
  }
  // While waiting, serve what other threads send to this one, so that two threads sending
  // to each other both get through.
  std::unique_lock<std::mutex> lock(me->mutex);
  while (!rec->done) {
    if (!me->sent.empty()) {
      serveAllSent(*me, lock);
      continue;
    }
    me->changed.wait(lock);
  }
  return rec->result;
}

bool getMessage(Message* msg, uint32_t timeoutMs) {
  Message ignored;
  if (!msg) msg = &ignored;
  std::shared_ptr<Queue> me = myQueue();
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(me->mutex);
  for (;;) {
    serveAllSent(*me, lock);
    if (!me->posted.empty()) {
      *msg = takePosted(*me, lock);
      return msg->msg != kWmQuit;
    }
    if (me->quit) {
      me->quit = false;
      *msg = Message{0, kWmQuit, static_cast<uintptr_t>(me->quitCode), 0};
      return false;
    }
    if (timeoutMs == kForever) {
      me->changed.wait(lock);
    } else if (Clock::now() >= deadline) {
      *msg = Message{};
      return false;
    } else {
      me->changed.wait_until(lock, deadline);
    }
  }
}

bool peekMessage(Message* msg, bool remove) {
  Message ignored;
  if (!msg) msg = &ignored;
  std::shared_ptr<Queue> me = myQueue();
  std::unique_lock<std::mutex> lock(me->mutex);
  serveAllSent(*me, lock);
  if (!me->posted.empty()) {
    *msg = remove ? takePosted(*me, lock) : me->posted.front();
    return true;
  }
  if (me->quit) {
    if (remove) me->quit = false;
    *msg = Message{0, kWmQuit, static_cast<uintptr_t>(me->quitCode), 0};
    return true;
  }
  return false;
}

intptr_t dispatchMessage(const Message& msg) { return callWindow(msg); }

void postQuitMessage(int code) {
  std::shared_ptr<Queue> me = myQueue();
  std::lock_guard<std::mutex> lock(me->mutex);
  me->quit = true;
  me->quitCode = code;
  me->changed.notify_all();
}

bool setTimer(Wnd wnd, uintptr_t id, uint32_t periodMs) {
  if (!findWindow(wnd, nullptr)) return false;
  periodMs = std::max(periodMs, kMinTimerPeriodMs);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.timerMutex);
  Clock::time_point due = Clock::now() + std::chrono::milliseconds(periodMs);
  auto it = std::find_if(s.timers.begin(), s.timers.end(),
                         [&](const Timer& t) { return t.wnd == wnd && t.id == id; });
  if (it != s.timers.end()) {
    it->periodMs = periodMs;
    it->due = due;
  } else {
    s.timers.push_back(Timer{wnd, id, periodMs, due, false});
  }
  if (!s.timerThreadRunning) {
    std::thread(timerThread, &s).detach();
    s.timerThreadRunning = true;
  }
  s.timerChanged.notify_all();
  return true;
}

bool killTimer(Wnd wnd, uintptr_t id) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.timerMutex);
  return std::erase_if(s.timers, [&](const Timer& t) { return t.wnd == wnd && t.id == id; }) > 0;
}

}  // namespace plat
