/*
 * Checks plat's window and message layer: window handles, per-thread queues, posting and getting,
 * sends within a thread and between threads, quit, timers, and registered message numbers shared
 * by processes. loggingProc records each call in the Log passed as the window's user pointer and
 * returns wParam + 1, so the result of a send or dispatch shows the procedure ran. LoopThread
 * supplies a window owned by another thread that pumps getMessage and dispatchMessage until
 * kWmQuit. Tests across processes fork children and pass handles or numbers back through pipes.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "plat/plat.h"

namespace {

using plat::Message;
using plat::Wnd;

// Atomic fields, because the procedure may write them on a loop thread while the test thread reads
// them.
struct Log {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> lastMsg{0};
  std::atomic<uint32_t> thread{0};
  std::atomic<int> timers{0};
};

intptr_t loggingProc(Wnd, uint32_t msg, uintptr_t wParam, intptr_t, void* user) {
  auto* log = static_cast<Log*>(user);
  ++log->calls;
  log->lastMsg = msg;
  log->thread = plat::threadId();
  if (msg == plat::kWmTimer) ++log->timers;
  // kWmUser + 1 sleeps 50 ms, so a sender on another thread can be shown to wait for the reply.
  if (msg == plat::kWmUser + 1) plat::sleepMs(50);
  return static_cast<intptr_t>(wParam) + 1;
}

// Runs a thread with a window and a message loop until kWmQuit.
struct LoopThread {
  Log log;
  std::atomic<Wnd> wnd{0};
  std::atomic<uint32_t> tid{0};
  std::thread thread;
  // The constructor waits until the new thread has made its window and stored its id, so callers
  // can use wnd and tid at once.
  explicit LoopThread(plat::WndProc proc = loggingProc) {
    plat::Event ready;
    thread = std::thread([this, proc, &ready] {
      wnd = plat::createWindow(proc, &log);
      tid = plat::threadId();
      ready.set();
      Message m;
      while (plat::getMessage(&m)) plat::dispatchMessage(m);
    });
    ready.wait(0xFFFFFFFFu);
  }
  ~LoopThread() {
    // The quit message makes getMessage return false, which ends the loop so join can finish.
    plat::postThreadMessage(tid, plat::kWmQuit, 0, 0);
    thread.join();
  }
};

TEST(Windows, PostGetDispatchQuitAndTimeout) {
  Log log;
  Wnd wnd = plat::createWindow(loggingProc, &log);
  ASSERT_NE(wnd, 0u);
  // A handle's bits above the low ten must hold the id of the process that made it.
  EXPECT_EQ(wnd >> 10, plat::processId());
  EXPECT_TRUE(plat::isWindow(wnd));
  EXPECT_TRUE(plat::isLocalWindow(wnd));
  EXPECT_EQ(plat::windowThread(wnd), plat::threadId());

  EXPECT_TRUE(plat::postMessage(wnd, plat::kWmCommand, 7, 8));
  // A post to window 0 goes to the thread's queue and comes back with wnd 0.
  EXPECT_TRUE(plat::postMessage(0, plat::kWmUser, 1, 2));
  Message m;
  // A peek with false leaves the message queued, so the following getMessage returns the same
  // kWmCommand.
  ASSERT_TRUE(plat::peekMessage(&m, false));
  EXPECT_EQ(m.msg, plat::kWmCommand);
  ASSERT_TRUE(plat::getMessage(&m, 0));
  EXPECT_EQ(m.wnd, wnd);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 8);
  // Dispatch runs loggingProc, which returns 7 + 1.
  EXPECT_EQ(plat::dispatchMessage(m), 8);
  EXPECT_EQ(log.lastMsg, plat::kWmCommand);
  ASSERT_TRUE(plat::getMessage(&m, 0));
  EXPECT_EQ(m.wnd, 0u);
  EXPECT_EQ(m.msg, plat::kWmUser);
  // On the window's own thread the send calls the procedure directly: 41 + 1.
  EXPECT_EQ(plat::sendMessage(wnd, plat::kWmUser, 41, 0), 42);  // same thread: a direct call

  uint32_t t0 = plat::tickCount();
  // An empty queue with a 30 ms limit gives false, leaves m.msg as 0 and takes at least 29 ms.
  EXPECT_FALSE(plat::getMessage(&m, 30));
  EXPECT_EQ(m.msg, 0u);
  EXPECT_GE(plat::tickCount() - t0, 29u);

  plat::postQuitMessage(3);
  // Quit makes getMessage return false, with kWmQuit and the code 3 in wParam.
  EXPECT_FALSE(plat::getMessage(&m));
  EXPECT_EQ(m.msg, plat::kWmQuit);
  EXPECT_EQ(m.wParam, 3u);

  // Destroying a window drops what was posted to it.
  EXPECT_TRUE(plat::postMessage(wnd, plat::kWmUser, 0, 0));
  plat::destroyWindow(wnd);
  EXPECT_FALSE(plat::isWindow(wnd));
  // The message posted before destroyWindow is gone; later posts fail and sends return 0.
  EXPECT_FALSE(plat::peekMessage(&m, true));
  EXPECT_FALSE(plat::postMessage(wnd, plat::kWmUser, 0, 0));
  EXPECT_EQ(plat::sendMessage(wnd, plat::kWmUser, 0, 0), 0);
  EXPECT_FALSE(plat::isWindow(0));
}

TEST(Windows, CrossThreadSendWaitsForTheReceiver) {
  LoopThread receiver;
  uint32_t t0 = plat::tickCount();
  EXPECT_EQ(plat::sendMessage(receiver.wnd, plat::kWmUser + 1, 41, 0), 42);
  // The 50 ms sleep runs on the receiver's thread, and the sender waits for it.
  EXPECT_GE(plat::tickCount() - t0, 49u);  // the procedure sleeps 50 ms
  EXPECT_EQ(receiver.log.thread, receiver.tid.load());
  EXPECT_EQ(plat::windowThread(receiver.wnd), receiver.tid.load());
}

// Sends back to the main thread's window from within the receiver's procedure.
std::atomic<Wnd> g_mainWnd{0};
// Handles only kWmUser: it sends wParam + 10 back to the main window and adds 100. When main sends
// 1, main's loggingProc gets 11 and returns 12, so the result is 112.
intptr_t sendBackProc(Wnd, uint32_t msg, uintptr_t wParam, intptr_t, void*) {
  if (msg != plat::kWmUser) return 0;
  return plat::sendMessage(g_mainWnd, plat::kWmUser, wParam + 10, 0) + 100;
}

TEST(Windows, MutualSendsDontDeadlock) {
  Log mainLog;
  g_mainWnd = plat::createWindow(loggingProc, &mainLog);
  {
    LoopThread other(sendBackProc);
    // main -> other -> main, served while main waits in its own send.
    EXPECT_EQ(plat::sendMessage(other.wnd, plat::kWmUser, 1, 0), 112);
    // Main's procedure ran on the main thread while that thread was blocked in its own send.
    EXPECT_EQ(mainLog.thread, plat::threadId());
  }

  // Two threads without message loops sending to each other at the same moment.
  Log logA, logB;
  std::atomic<Wnd> a{0}, b{0};
  std::atomic<int> started{0};
  intptr_t resultA = 0, resultB = 0;
  std::thread ta([&] {
    a = plat::createWindow(loggingProc, &logA);
    ++started;
    while (started < 2 || !b) std::this_thread::yield();
    resultA = plat::sendMessage(b, plat::kWmUser, 1, 0);
    ++started;
    while (started < 4) plat::peekMessage(nullptr, false);  // keep serving until B is done
  });
  std::thread tb([&] {
    b = plat::createWindow(loggingProc, &logB);
    ++started;
    while (started < 2 || !a) std::this_thread::yield();
    resultB = plat::sendMessage(a, plat::kWmUser, 2, 0);
    ++started;
    while (started < 4) plat::peekMessage(nullptr, false);
  });
  ta.join();
  tb.join();
  // A's send of 1 comes back as 2, and B's send of 2 comes back as 3.
  EXPECT_EQ(resultA, 2);
  EXPECT_EQ(resultB, 3);
  plat::destroyWindow(g_mainWnd);
}

TEST(Windows, GoneWithTheOwnerThreadAndSendsReleased) {
  Wnd wnd = 0;
  std::thread([&] { wnd = plat::createWindow(loggingProc, nullptr); }).join();
  EXPECT_NE(wnd, 0u);
  // A window stops existing once the thread that made it has ended.
  EXPECT_FALSE(plat::isWindow(wnd));

  // A send waiting on a thread that ends without handling it returns 0.
  plat::Event made;
  std::atomic<Wnd> late{0};
  Log log;
  std::thread quitter([&] {
    late = plat::createWindow(loggingProc, &log);
    made.set();
    plat::sleepMs(50);
  });
  made.wait(0xFFFFFFFFu);
  // The owning thread never pumps messages; when it ends, the waiting send is released with 0 and
  // the procedure never runs.
  EXPECT_EQ(plat::sendMessage(late, plat::kWmUser, 5, 0), 0);
  quitter.join();
  EXPECT_EQ(log.calls, 0);
  EXPECT_FALSE(plat::isWindow(late));
}

TEST(Windows, WindowsOfOtherProcessesExistButCantBeReached) {
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  pid_t child = fork();
  if (child == 0) {
    Wnd wnd = plat::createWindow(loggingProc, nullptr);
    if (write(toParent[1], &wnd, sizeof wnd) != sizeof wnd) _exit(1);
    char c;
    if (read(toChild[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  Wnd remote = 0;
  // The child blocks on toChild until the parent has finished its checks, so its window stays
  // alive meanwhile.
  ASSERT_EQ(read(toParent[0], &remote, sizeof remote), static_cast<ssize_t>(sizeof remote));
  EXPECT_EQ(remote >> 10, static_cast<uint32_t>(child));
  EXPECT_TRUE(plat::isWindow(remote));
  EXPECT_FALSE(plat::isLocalWindow(remote));
  // A live window in another process exists, but it is not local, has no thread here, and cannot
  // be sent or posted to.
  EXPECT_EQ(plat::windowThread(remote), 0u);
  EXPECT_EQ(plat::sendMessage(remote, plat::kWmUser, 1, 0), 0);
  EXPECT_FALSE(plat::postMessage(remote, plat::kWmUser, 1, 0));
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once the child has exited, its window no longer exists.
  EXPECT_FALSE(plat::isWindow(remote));
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST(Windows, TimersPostWithoutFlooding) {
  Log log;
  Wnd wnd = plat::createWindow(loggingProc, &log);
  ASSERT_TRUE(plat::setTimer(wnd, 9, 20));
  uint32_t t0 = plat::tickCount();
  Message m;
  // A timer with id 9 and a 20 ms period, run for 250 ms, ticks about 12 times; 4 to 14 allows for
  // scheduling.
  while (plat::tickCount() - t0 < 250) {
    if (plat::getMessage(&m, 20)) {
      EXPECT_EQ(m.wParam, 9u);
      plat::dispatchMessage(m);
    }
  }
  EXPECT_GE(log.timers, 4);
  EXPECT_LE(log.timers, 14);

  // Unread, a timer leaves one message waiting however many periods pass.
  plat::sleepMs(150);
  int waiting = 0;
  while (plat::peekMessage(&m, true)) waiting += m.msg == plat::kWmTimer;
  // 150 ms unread is about 7 periods, yet only one kWmTimer is queued.
  EXPECT_EQ(waiting, 1);

  EXPECT_TRUE(plat::killTimer(wnd, 9));
  // A second kill finds no timer and fails.
  EXPECT_FALSE(plat::killTimer(wnd, 9));
  while (plat::peekMessage(&m, true)) {
  }
  // With the timer killed and the queue drained, no message arrives within 80 ms.
  EXPECT_FALSE(plat::getMessage(&m, 80));
  // A timer on window 0 is refused.
  EXPECT_FALSE(plat::setTimer(0, 1, 10));
  plat::destroyWindow(wnd);
}

TEST(Windows, RegisteredMessagesAgreeAcrossProcesses) {
  const char* names[] = {"Quib_Advice", "Thunk_Advice", "a=b", " spaced", "spaced"};
  constexpr int kNames = 5;
  // Two children register the names in opposite orders at the same time.
  int pipes[2][2];
  pid_t pids[2];
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(pipe(pipes[c]), 0);
    pids[c] = fork();
    if (pids[c] == 0) {
      uint32_t numbers[kNames];
      for (int i = 0; i < kNames; ++i) {
        // Child 0 registers the names in order 0 to 4 and child 1 from 4 down to 0. numbers is
        // indexed by name, not by order, so the two arrays compare position by position.
        int n = c == 0 ? i : kNames - 1 - i;
        numbers[n] = plat::registerWindowMessage(names[n]);
      }
      if (write(pipes[c][1], numbers, sizeof numbers) != sizeof numbers) _exit(1);
      _exit(0);
    }
  }
  uint32_t seen[2][kNames];
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(read(pipes[c][0], seen[c], sizeof seen[c]), static_cast<ssize_t>(sizeof seen[c]));
    waitpid(pids[c], nullptr, 0);
    close(pipes[c][0]);
    close(pipes[c][1]);
  }
  for (int i = 0; i < kNames; ++i) {
    uint32_t mine = plat::registerWindowMessage(names[i]);
    EXPECT_EQ(seen[0][i], mine) << names[i];
    EXPECT_EQ(seen[1][i], mine) << names[i];
    // Every number must lie in 0xC000 to 0xFFFF and differ from the numbers of the other names; "
    // spaced" and "spaced" count as different names.
    EXPECT_GE(mine, 0xC000u);
    EXPECT_LE(mine, 0xFFFFu);
    for (int j = 0; j < i; ++j) EXPECT_NE(mine, plat::registerWindowMessage(names[j]));
  }
  // Names are matched ignoring case, and an empty or null name gives 0.
  EXPECT_EQ(plat::registerWindowMessage("QUIB_ADVICE"), plat::registerWindowMessage("quib_advice"));
  EXPECT_EQ(plat::registerWindowMessage(""), 0u);
  EXPECT_EQ(plat::registerWindowMessage(nullptr), 0u);
}

}  // namespace
