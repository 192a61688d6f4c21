/*
 * Checks plat's process-level services: the home directory and path helpers, the tick clock and
 * sleeps, process and thread identities, shared memory areas mapped at a fixed address, the lock
 * that serialises processes, and message boxes with a replaceable handler. Several tests fork
 * children that leave through _exit with a distinct code for each failing step; the parent reaps
 * them with waitpid and checks the status. Files are made under the test home, which plat::home
 * must return.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "plat/plat.h"
#include "support/test_home.h"

namespace {

TEST(Home, FollowsTheEnvironmentAndPathHelpers) {
  EXPECT_EQ(plat::home(), svxtest::testHome());
  EXPECT_EQ(plat::joinPath("a", "b"), "a/b");
  // joinPath adds a separator only when the first part lacks one.
  EXPECT_EQ(plat::joinPath("a/", "b"), "a/b");
  EXPECT_TRUE(plat::extensionIs("x/Design.EXP", "exp"));
  // Only the extension of the last path component counts, and case is ignored: Design.EXP matches
  // "exp", while x.exp/Design does not.
  EXPECT_FALSE(plat::extensionIs("x.exp/Design", "exp"));
  EXPECT_FALSE(plat::extensionIs("design", "exp"));
  // A name that matches nothing is joined to the directory as given.
  EXPECT_EQ(plat::resolveNoCase(plat::home(), "None.txt"), plat::homePath("None.txt"));

  mkdir(plat::homePath("Charts").c_str(), 0700);
  FILE* f = fopen(plat::homePath("Charts/Colour.RGB").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Both the directory and the file name are matched ignoring case; a missing file gives "".
  EXPECT_EQ(plat::findDataFile("charts/colour.rgb"), plat::homePath("Charts/Colour.RGB"));
  EXPECT_EQ(plat::findDataFile("no-such-file.bin"), "");
}

TEST(System, TicksSleepsAndIdentities) {
  uint32_t t0 = plat::tickCount();
  plat::sleepMs(20);
  // Unsigned subtraction still gives the right span if the counter wraps between the two reads,
  // and 19 allows a millisecond of rounding.
  uint32_t elapsed = plat::tickCount() - t0;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 1000u);
  EXPECT_EQ(plat::processId(), static_cast<uint32_t>(getpid()));
  // The main thread's id must equal the process id, and any other thread must get a different one.
  EXPECT_EQ(plat::threadId(), plat::processId());  // the main thread
  uint32_t other = 0;
  std::thread([&] { other = plat::threadId(); }).join();
  EXPECT_NE(other, plat::threadId());
  EXPECT_TRUE(plat::processAlive(plat::processId()));
  pid_t child = fork();
  // _exit skips the test framework's exit handling in the child; once waitpid has reaped it, its
  // pid must no longer count as alive.
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(plat::processAlive(static_cast<uint32_t>(child)));
  EXPECT_EQ(plat::programFileName(), "plat_tests");
}

constexpr uintptr_t kBase = 0x5a0000000000ull;
// 0x20000 is 131072 bytes; kBase is the fixed address the area must be mapped at.
constexpr uint32_t kSize = 0x20000;

TEST(SharedArea, MappedAtTheBaseInTwoProcessesAndPrivate) {
  // Removing first makes the following map create a fresh object, so created is true and the
  // memory is zero.
  plat::removeSharedArea("TEST_AREA");
  plat::SharedArea area;
  std::string err;
  ASSERT_TRUE(plat::mapSharedArea("TEST_AREA", kBase, kSize, &area, &err)) << err;
  EXPECT_EQ(area.base, reinterpret_cast<void*>(kBase));
  EXPECT_TRUE(area.created);
  auto* bytes = static_cast<volatile uint8_t*>(area.base);
  EXPECT_EQ(bytes[kSize - 1], 0);
  bytes[0] = 0x5A;

  // The object is the user's alone.
  bool found = false;
  for (const char* dir : {"/dev/shm"}) {
    // Objects are named svx-<area>-<uid>-..., and each match must have mode 0600.
    std::string pattern = std::string("svx-TEST_AREA-") + std::to_string(getuid()) + "-";
    if (DIR* d = opendir(dir)) {
      while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, pattern.c_str(), pattern.size()) != 0) continue;
        struct stat st;
        ASSERT_EQ(stat((std::string(dir) + "/" + e->d_name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        found = true;
      }
      closedir(d);
    }
  }
  EXPECT_TRUE(found);

  // A second mapping at the same address in this process is refused.
  plat::SharedArea twice;
  // A mapping already covers kBase in this process, so the second one fails with a message
  // containing "in use".
  EXPECT_FALSE(plat::mapSharedArea("TEST_AREA", kBase, kSize, &twice, &err));
  EXPECT_NE(err.find("in use"), std::string::npos) << err;

  pid_t child = fork();
  if (child == 0) {
    // The child drops its inherited mapping first, otherwise its own map at kBase would be refused
    // as in use. It must then attach without creating, see the parent's 0x5A and write 0xA5, which
    // the parent reads afterwards.
    plat::unmapSharedArea(&area);
    plat::SharedArea mine;
    std::string e;
    if (!plat::mapSharedArea("TEST_AREA", kBase, kSize, &mine, &e)) _exit(2);
    auto* b = static_cast<volatile uint8_t*>(mine.base);
    if (mine.created || b[0] != 0x5A) _exit(3);
    b[1] = 0xA5;
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bytes[1], 0xA5);
  plat::unmapSharedArea(&area);
  // Unmapping clears base.
  EXPECT_EQ(area.base, nullptr);

  plat::removeSharedArea("TEST_AREA");
  // After removeSharedArea the contents are gone: the next map creates again and byte 0 reads 0,
  // not 0x5A.
  ASSERT_TRUE(plat::mapSharedArea("TEST_AREA", kBase, kSize, &area, &err)) << err;
  EXPECT_TRUE(area.created);
  EXPECT_EQ(static_cast<volatile uint8_t*>(area.base)[0], 0);
  plat::unmapSharedArea(&area);
  plat::removeSharedArea("TEST_AREA");
}

TEST(AttachLock, SerialisesProcesses) {
  // Each child holds the lock while it bumps a counter in a file non-atomically.
  std::string counter = plat::homePath("counter");
  FILE* f = fopen(counter.c_str(), "w");
  fputs("0", f);
  fclose(f);
  // 3 children doing 30 rounds each must leave 90. The read-then-rewrite of the file is not
  // atomic, so rounds that overlapped would lose counts.
  constexpr int kChildren = 3, kRounds = 30;
  pid_t pids[kChildren];
  for (pid_t& pid : pids) {
    pid = fork();
    if (pid == 0) {
      for (int i = 0; i < kRounds; ++i) {
        // A lock is made and held for one round; the other children must go on after each round,
        // so the test relies on it being released when it goes out of scope.
        plat::AttachLock lock("TEST_AREA");
        if (!lock.held()) _exit(1);
        int n = 0;
        FILE* in = fopen(counter.c_str(), "r");
        if (fscanf(in, "%d", &n) != 1) _exit(2);
        fclose(in);
        FILE* out = fopen(counter.c_str(), "w");
        fprintf(out, "%d", n + 1);
        fclose(out);
      }
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int n = 0;
  FILE* in = fopen(counter.c_str(), "r");
  ASSERT_EQ(fscanf(in, "%d", &n), 1);
  fclose(in);
  EXPECT_EQ(n, kChildren * kRounds);
  struct stat st;
  // The lock file is TEST_AREA.lock in the home, with mode 0600.
  ASSERT_EQ(stat(plat::homePath("TEST_AREA.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// recordingBox stores the style it was given and always answers kIdRetry, so the result of
// messageBox shows whether the handler ran.
int g_seenStyle = -1;
int recordingBox(plat::Wnd, const char*, const char*, uint32_t style) {
  g_seenStyle = static_cast<int>(style);
  return plat::kIdRetry;
}

TEST(MessageBox, DefaultButtonsAndHandler) {
  struct Case {
    uint32_t style;
    int want;
  } cases[] = {
      {0x00, plat::kIdOk},     {0x01, plat::kIdOk},     {0x101, plat::kIdCancel},
      {0x02, plat::kIdAbort},  {0x102, plat::kIdRetry}, {0x202, plat::kIdIgnore},
      {0x03, plat::kIdYes},    {0x203, plat::kIdCancel}, {0x04, plat::kIdYes},
      {0x104, plat::kIdNo},    {0x204, plat::kIdYes},   {0x105, plat::kIdCancel},
      {0x30, plat::kIdOk},     {0x134, plat::kIdNo},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::defaultButtonFor(c.style), c.want) << c.style;
  // With the original handler, messageBox answers what the table expects from defaultButtonFor for
  // 0x104: kIdNo.
  EXPECT_EQ(plat::messageBox(0, "text", "title", 0x104), plat::kIdNo);
  plat::MessageBoxFn old = plat::setMessageBoxHandler(recordingBox);
  EXPECT_EQ(plat::messageBox(0, "text", "title", 5), plat::kIdRetry);
  EXPECT_EQ(g_seenStyle, 5);
  // setMessageBoxHandler returns the handler it replaces; that puts the original back and shows
  // recordingBox was the one installed.
  EXPECT_EQ(plat::setMessageBoxHandler(old), recordingBox);
}

}  // namespace
