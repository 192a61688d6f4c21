// Shared collections, advice, propagation and transactions, across threads and processes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "area.h"
#include "plat/plat.h"
#include "quib.h"
#include "store.h"
#include "support/test_home.h"

namespace {

// A helper process that runs commands of the test, one line each.
class Peer {
 public:
  // Forks a child that replaces itself with the quib_peer tool, whose stdin and stdout become the
  // two pipes. If either pipe2 call fails, the constructor returns early: in_ and out_ stay null,
  // so send does nothing and answer returns an empty string.
  explicit Peer(const std::string& home = "") {
    int toChild[2], fromChild[2];
    // Close-on-exec, so that no other peer inherits our ends and keeps the pipes open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid_ = fork();
    // Only the child gets 0 from fork. Its stdin becomes the read end of toChild and its stdout
    // the write end of fromChild. It then closes the two ends that belong to the parent.
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      // Without a home argument, the peer inherits this process's STEVANOX_HOME. Tests pass a
      // separate directory when they need a peer that does not share this process's setting.
      if (!home.empty()) setenv("STEVANOX_HOME", home.c_str(), 1);
      execl(QUIB_TOOLS_DIR "/quib_peer", "quib_peer", static_cast<char*>(nullptr));
      // This line runs only if execl fails. _exit ends the child without running the atexit
      // handlers or flushing the stdio buffers it copied from the test process.
      _exit(127);
    }
    // The parent keeps the write end toward the child and the read end from it. Each is wrapped in
    // a stdio stream.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
  }
  // Closing its input ends the peer; one that doesn't end within 20 s is killed.
  ~Peer() {
    if (in_) fclose(in_);
    if (out_) fclose(out_);
    // This polls waitpid with WNOHANG every 10 ms. Once the child is reaped, pid_ becomes -1,
    // which ends the loop and turns kill9 into a no-op.
    for (int i = 0; i < 2000 && pid_ > 0; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      else usleep(10000);
    }
    kill9();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The protocol strictly alternates: each command sent expects exactly one answer line before the
  // next one.
  std::string ask(const std::string& command) {
    send(command);
    return answer();
  }
  void send(const std::string& command) {
    if (!in_) return;
    // fflush is needed because a stream on a pipe is buffered. Without it, the command might never
    // reach the peer and answer would time out.
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
  }
  // One line of the peer's answer; empty when none comes within 20 s.
  std::string answer() {
    if (!out_) return "";
    pollfd pfd{fileno(out_), POLLIN, 0};
    // Polling before fgets keeps a silent or dead peer from blocking the test forever.
    if (poll(&pfd, 1, 20000) <= 0) return "";
    // Answers longer than 511 characters are cut. The remainder stays in the stream and would be
    // read as the next answer.
    char line[512];
    if (!std::fgets(line, sizeof line, out_)) return "";
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // strtoul parses the answer as a decimal handle. An empty or non-numeric answer yields 0, the
  // value the tests treat as failure.
  HQUIB askHandle(const std::string& command) { return HQUIB(std::strtoul(ask(command).c_str(), nullptr, 10)); }
  void kill9() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    // After SIGKILL, wait reaps the child so that it no longer counts as alive.
    wait();
  }
  // Reaped, so that the process no longer counts as alive.
  void wait() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// A window on a thread of its own that records the change notices it receives.
class AdviceWindow {
 public:
  // The window is created on the thread that pumps its messages. The promise hands its handle
  // back, and ready.get blocks until set_value has run. So wnd is set when the constructor
  // returns, and the lambda uses the local `made` only before that point.
  AdviceWindow() {
    std::promise<plat::Wnd> made;
    auto ready = made.get_future();
    thread_ = std::thread([this, &made] {
      plat::Wnd w = plat::createWindow(&AdviceWindow::proc, this);
      made.set_value(w);
      plat::Message m;
      while (plat::getMessage(&m)) plat::dispatchMessage(m);
      plat::destroyWindow(w);
    });
    wnd = ready.get();
  }
  ~AdviceWindow() {
    // proc answers kStop with postQuitMessage, which ends the getMessage loop. The window is
    // destroyed on its own thread, and join waits for that.
    plat::postMessage(wnd, kStop, 0, 0);
    thread_.join();
  }
  // Hands over the notices recorded so far. Tests call it after each change to compare exactly the
  // notices that change caused.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(m_);
    return std::move(got_);
  }

  plat::Wnd wnd = 0;

 private:
  // kStop is numbered above kWmUser so that it cannot collide with the platform's own messages.
  static constexpr uint32_t kStop = plat::kWmUser + 1;
  static intptr_t proc(plat::Wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam, void* user) {
    auto* self = static_cast<AdviceWindow*>(user);
    if (msg == kStop) {
      plat::postQuitMessage(0);
    } else if (msg == plat::registerWindowMessage("Quib_Advice")) {
      char notice[256];
      // The notice text is copied out of lParam, and the tag starts at offset 2, as the expected
      // strings such as "A=1" show. The value is read back through the handle in wParam, so a
      // removed item records as "B=".
      quibGetThunkMessage(notice, reinterpret_cast<const void*>(lParam));
      // The lock is free during a notice: reading the item back must work.
      char value[64];
      quibGetString(HQUIB(wParam), notice + 2, value, sizeof value);
      std::lock_guard<std::mutex> g(self->m_);
      self->got_.push_back(std::string(notice + 2) + "=" + value);
    }
    return 0;
  }
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> got_;
};

// Each shared collection has an item in the shared "_Catalog" collection. A nonzero type means the
// name is listed there.
bool catalogLists(const char* name) {
  HQUIB cat = quibOpenShared("_Catalog");
  bool listed = quibGetType(cat, name) != 0;
  quibClose(cat);
  return listed;
}

std::string getString(HQUIB h, const char* tag) {
  char buf[256];
  quibGetString(h, tag, buf, sizeof buf);
  return buf;
}

// The peer opens "pair" in lower case and gets the same handle, and the share count rises to 2
// while the peer holds it. Its set is visible here. After the last close, the handle is invalid
// and the catalog entry is gone.
TEST(QuibShared, SameNameSameCollectionAcrossProcesses) {
  HQUIB h = quibOpenShared("Pair");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(quibGetShareCount(h), 1u);
  EXPECT_TRUE(catalogLists("Pair"));
  quibSetString(h, "A", "1");
  {
    Peer peer;
    EXPECT_EQ(peer.askHandle("openshared pair"), h);
    EXPECT_EQ(peer.ask("count " + std::to_string(h)), "2");
    EXPECT_EQ(peer.ask("get " + std::to_string(h) + " A"), "1");
    EXPECT_EQ(peer.ask("set " + std::to_string(h) + " B 2"), "1");
    EXPECT_EQ(getString(h, "B"), "2");
    EXPECT_EQ(peer.ask("close " + std::to_string(h)), "ok");
  }
  EXPECT_EQ(quibGetShareCount(h), 1u);
  quibClose(h);
  EXPECT_EQ(quibIsBadQuibHandle(h), 1);
  EXPECT_FALSE(catalogLists("Pair"));
}

// Names compare without regard to case, and each shared open counts once, so the handle stays
// valid until the second close. Unique opens append _1, _2 and so on to the name. An empty name
// and one of 65 characters are both refused.
TEST(QuibShared, OpenTwiceInOneProcessAndUnique) {
  HQUIB a = quibOpenShared("Twice");
  HQUIB b = quibOpenShared("TWICE");
  EXPECT_EQ(a, b);
  EXPECT_EQ(quibGetShareCount(a), 2u);
  quibSetString(a, "Item", "x");
  HQUIB u = quibOpenUnique("Twice");
  char name[80];
  quibGetName(u, name, sizeof name);
  EXPECT_STREQ(name, "Twice_1");
  HQUIB u2 = quibOpenUnique("Twice");
  quibGetName(u2, name, sizeof name);
  EXPECT_STREQ(name, "Twice_2");
  quibClose(u2);
  quibClose(u);
  quibClose(a);
  EXPECT_EQ(quibIsBadQuibHandle(a), 0);
  quibClose(a);
  EXPECT_EQ(quibIsBadQuibHandle(a), 1);
  EXPECT_EQ(quibOpenShared(""), 0u);
  EXPECT_EQ(quibOpenShared(std::string(65, 'x').c_str()), 0u);
}

TEST(QuibShared, IniSectionFillsNewSharedCollection) {
  // A new shared collection is filled from the QUIB.INI section of the same name, matched without
  // regard to case. The empty value is skipped, so two items result, and "12" stays a string.
  plat::profileWriteString("IniFilled", "Colour", "red", "QUIB.INI");
  plat::profileWriteString("IniFilled", "Empty", "", "QUIB.INI");
  plat::profileWriteString("IniFilled", "Size", "12", "QUIB.INI");
  HQUIB h = quibOpenShared("inifilled");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(quibItemCount(h), 2u);
  EXPECT_EQ(getString(h, "Colour"), "red");
  EXPECT_EQ(quibGetType(h, "Size"), uint32_t(QUIB_TYPE_STRING));
  EXPECT_EQ(quibGetType(h, "Empty"), 0u);
  HQUIB u = quibOpenUnique("inifilled");  // a unique one starts empty
  EXPECT_EQ(quibItemCount(u), 0u);
  quibClose(u);
  quibClose(h);
}

// Requests for the same window count up: after two requests, one removal still leaves notices
// flowing, and the second removal stops them. A third removal returns 0. A change that leaves the
// value unchanged sends nothing.
TEST(QuibShared, AdviceCountsAndRemoval) {
  AdviceWindow w;
  HQUIB h = quibOpen("Advised");
  EXPECT_EQ(quibRequestAdvice(h, w.wnd, 1), 1);
  EXPECT_EQ(quibRequestAdvice(h, w.wnd, 1), 1);
  quibSetString(h, "A", "1");
  EXPECT_EQ(w.take(), std::vector<std::string>{"A=1"});
  quibSetString(h, "A", "1");  // unchanged: no notice
  EXPECT_TRUE(w.take().empty());
  EXPECT_EQ(quibRequestAdvice(h, w.wnd, 0), 1);
  quibSetString(h, "A", "2");
  EXPECT_EQ(w.take(), std::vector<std::string>{"A=2"});
  EXPECT_EQ(quibRequestAdvice(h, w.wnd, 0), 1);
  quibSetString(h, "A", "3");
  EXPECT_TRUE(w.take().empty());
  EXPECT_EQ(quibRequestAdvice(h, w.wnd, 0), 0);
  EXPECT_EQ(quibRequestAdvice(h, 0, 0), 1);
  // This builds a handle with this process id in the high bits and 1023 in the low bits. The test
  // confirms it is not a window before expecting the request to be refused.
  plat::Wnd notAWindow = (plat::processId() << 10) | 1023;
  ASSERT_FALSE(plat::isWindow(notAWindow));
  EXPECT_EQ(quibRequestAdvice(h, notAWindow, 1), 0);
  EXPECT_EQ(quibRequestAdvice(0, w.wnd, 1), 0);
  quibClose(h);
}

TEST(QuibShared, NestedCollectionIsEmptiedWithNoticesBeforeItGoes) {
  AdviceWindow w;
  HQUIB src = quibOpen("Src");
  quibSetString(src, "One", "1");
  quibSetString(src, "Two", "2");
  HQUIB parent = quibOpen("Parent");
  ASSERT_EQ(quibSetQuib(parent, "Child", src), 1);
  HQUIB nested = 0;
  {
    // Locked holds the area lock while the nested handle is read from the item's first four bytes.
    // The lock is released at the end of the scope, before the calls that follow.
    quib::Locked lock;
    quib::ItemView v;
    ASSERT_TRUE(quib::findItem(quib::quibBlock(parent), "Child", 5, &v));
    nested = quib::rd32(v.data());
  }
  ASSERT_EQ(quibRequestAdvice(nested, w.wnd, 1), 1);
  // Replacing the item removes every item of the nested collection first, with a notice for each.
  // Those notices read back empty values. Only then is the nested handle invalidated.
  EXPECT_EQ(quibSetString(parent, "Child", "replaced"), 1);
  EXPECT_EQ(w.take(), (std::vector<std::string>{"One=", "Two="}));
  EXPECT_EQ(quibIsBadQuibHandle(nested), 1);
  quibClose(parent);
  quibClose(src);
}

TEST(QuibShared, TransactionSendsRemovalThenSetAtUnlock) {
  AdviceWindow w;
  HQUIB h = quibOpen("Tx");
  quibSetString(h, "B", "gone soon");
  quibRequestAdvice(h, w.wnd, 1);
  ASSERT_EQ(quibLock(h), 1);
  quibSetString(h, "A", "new");
  quibSetString(h, "B", "");
  EXPECT_TRUE(w.take().empty());

  // Another thread waits for the transaction to end.
  auto reader = std::async(std::launch::async, [h] { return getString(h, "A"); });
  // The 100 ms timeout shows that the reader is still blocked while the transaction holds the
  // lock.
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_EQ(quibUnlock(h), 1);
  EXPECT_EQ(reader.get(), "new");
  EXPECT_EQ(w.take(), (std::vector<std::string>{"B=", "A=new"}));

  // Removed and then set again: the removal stays queued (the item was absent when set).
  quibLock(h);
  quibSetString(h, "A", "");
  quibSetString(h, "A", "again");
  quibUnlock(h);
  // There are two notices, but both show "again", because the value is read when each notice is
  // handled, not when it was queued.
  EXPECT_EQ(w.take(), (std::vector<std::string>{"A=again", "A=again"}));
  // Replaced once more by a value of another length: the queued removal is withdrawn.
  quibLock(h);
  quibSetString(h, "A", "");
  quibSetString(h, "A", "x");
  quibSetString(h, "A", "yy");
  quibUnlock(h);
  EXPECT_EQ(w.take(), std::vector<std::string>{"A=yy"});
  quibClose(h);
}

// Propagation to the source itself or to handle 0 is refused. A removal in the source also removes
// the item in the target.
TEST(QuibShared, PropagationFollowsStampOfTarget) {
  HQUIB a = quibOpen("From");
  HQUIB t = quibOpen("To");
  EXPECT_EQ(quibRequestPropagate(a, t, 1), 1);
  EXPECT_EQ(quibRequestPropagate(a, a, 1), 0);
  EXPECT_EQ(quibRequestPropagate(a, 0, 1), 0);
  quibSetString(a, "X", "1");
  EXPECT_EQ(getString(t, "X"), "1");
  quibSetString(a, "X", "");
  EXPECT_EQ(quibGetType(t, "X"), 0u);

  quibClose(t);
  // The reused slot has the same handle value but belongs to another collection. The stale
  // propagation is not followed, so Y does not arrive, and the request was already dropped, which
  // is why removing it returns 0.
  HQUIB reused = quibOpen("Reused");
  ASSERT_EQ(reused, t) << "the freed slot is the lowest free one";
  quibSetString(a, "Y", "2");
  EXPECT_EQ(quibGetType(reused, "Y"), 0u);
  EXPECT_EQ(quibRequestPropagate(a, reused, 0), 0);  // dropped on the way
  quibClose(reused);
  quibClose(a);
}

TEST(QuibShared, ProcessEndLeavesNothingBehind) {
  // `mine` keeps this process attached while the peers come and go.
  HQUIB mine = quibOpen("Mine");  // attached before the peers
  HQUIB priv = 0, keep = 0;
  HTABLE table = 0;
  {
    Peer peer;
    priv = peer.askHandle("open Private");
    keep = peer.askHandle("openshared Keep");
    table = HTABLE(std::strtoul(peer.ask("table").c_str(), nullptr, 10));
    ASSERT_NE(priv, 0u);
    ASSERT_NE(table, 0u);
    EXPECT_EQ(quibIsBadQuibHandle(priv), 0);
    EXPECT_EQ(peer.ask("exit"), "bye");
  }
  // After a clean exit, the peer's private collection and its table are gone. tableRowCount
  // reports -1 for the dead table.
  EXPECT_EQ(quibIsBadQuibHandle(priv), 1);
  EXPECT_EQ(tableRowCount(table), -1);
  EXPECT_EQ(quibGetShareCount(keep), 1u);  // shared collections outlive their openers
  quibClose(keep);

  // Killed: nothing runs at its end; the next process that attaches sweeps up.
  {
    Peer peer;
    priv = peer.askHandle("open Private");
    table = HTABLE(std::strtoul(peer.ask("table").c_str(), nullptr, 10));
    peer.ask("crash");
    peer.wait();
  }
  // The crashed peer's collection stays valid until the next peer attaches.
  EXPECT_EQ(quibIsBadQuibHandle(priv), 0);
  {
    Peer next;
    EXPECT_NE(next.askHandle("open Other"), 0u);
  }
  EXPECT_EQ(quibIsBadQuibHandle(priv), 1);
  EXPECT_EQ(tableRowCount(table), -1);
  quibClose(mine);
}

TEST(QuibShared, LastProcessLeavingStartsTheAreaAfresh) {
  // The separate home gives these peers a setting apart from the test process, so they are the
  // only ones attached.
  std::string home = svxtest::testHome() + "/other";
  std::filesystem::create_directories(home);
  {
    Peer first(home);
    HQUIB h = first.askHandle("openshared Left");
    EXPECT_EQ(first.ask("set " + std::to_string(h) + " A 1"), "1");
    first.ask("exit");
  }
  {
    Peer second(home);
    HQUIB h = second.askHandle("openshared Left");
    // The first peer left cleanly as the last attached process, so the item it set is gone.
    EXPECT_EQ(second.ask("items " + std::to_string(h)), "0");
    second.ask("set " + std::to_string(h) + " A 1");
    second.ask("crash");
  }
  {
    Peer third(home);  // the only attached process crashed: a fresh area again
    HQUIB h = third.askHandle("openshared Left");
    EXPECT_EQ(third.ask("items " + std::to_string(h)), "0");
  }
}

TEST(QuibShared, ProcessesStartingAtOnceShareOneArea) {
  std::string home = svxtest::testHome() + "/race";
  std::filesystem::create_directories(home);
  constexpr int kPeers = 4;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(std::make_unique<Peer>(home));
  // Every command is sent before any answer is read, so the peers attach at about the same time.
  for (auto& p : peers) p->send("openshared Race");  // all attach at about the same time
  std::vector<std::string> handles;
  for (auto& p : peers) handles.push_back(p->answer());
  for (auto& h : handles) EXPECT_EQ(h, handles[0]);
  // All four peers see the same handle and a share count of 4.
  for (auto& p : peers) EXPECT_EQ(p->ask("count " + handles[0]), std::to_string(kPeers));
}

TEST(QuibShared, DeadLockHolderDoesNotHangOthers) {
  HQUIB h = quibOpen("Waiter");
  ASSERT_NE(h, 0u);
  Peer holder;
  ASSERT_EQ(holder.ask("lockhold"), "held");
  // The writer blocks on the lock held by the peer. The 100 ms timeout shows it is still waiting.
  auto writer = std::async(std::launch::async, [h] { return quibSetString(h, "A", "after"); });
  EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  holder.kill9();
  if (writer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting for a lock whose holder is dead";
    // _Exit avoids hanging the process: the destructor of a std::async future waits for its
    // thread, which would never finish here.
    std::_Exit(1);
  }
  EXPECT_EQ(writer.get(), 1);
  EXPECT_EQ(getString(h, "A"), "after");
  quibClose(h);
}

TEST(QuibShared, AreaBelowMinimumSizeRefusesToStart) {
  std::string home = svxtest::testHome() + "/small";
  std::filesystem::create_directories(home);
  // The size value is written while the separate home is active. The home is then restored, so
  // only a peer started with that home reads the value.
  setenv("STEVANOX_HOME", home.c_str(), 1);
  plat::resetHome();
  plat::registrySet("HKEY_CLASSES_ROOT\\SOFTWARE\\VARDEN\\QUIB32\\SHAREDMEM\\QuibMemorySize", "", "2FFFF");
  setenv("STEVANOX_HOME", svxtest::testHome().c_str(), 1);
  plat::resetHome();
  Peer peer(home);
  EXPECT_EQ(peer.ask("open X"), "0");
}

}  // namespace
