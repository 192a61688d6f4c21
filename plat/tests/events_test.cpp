/*
 * Tests a manual-reset event across timed, zero and long waits, and a clipboard that one process
 * writes and another reads.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "plat/plat.h"

namespace {

TEST(Event, ManualResetWithTimedWaits) {
  plat::Event event;
  uint32_t t0 = plat::tickCount();
  EXPECT_FALSE(event.wait(30));
  EXPECT_GE(plat::tickCount() - t0, 29u);
  EXPECT_FALSE(event.wait(0));

  std::thread setter([&] {
    plat::sleepMs(20);
    event.set();
  });
  // Another thread sets the event after 20 ms, which wakes this wait long before 5000 ms.
  EXPECT_TRUE(event.wait(5000));
  setter.join();
  EXPECT_TRUE(event.wait(0));  // stays set until reset
  EXPECT_TRUE(event.wait(0xFFFFFFFFu));
  event.reset();
  EXPECT_FALSE(event.wait(0));
}

TEST(Clipboard, OneClipboardForAllProcesses) {
  std::string text;
  // The clipboard lives in a file under the home, so removing it first makes the opening read
  // fail.
  unlink(plat::homePath("clipboard.txt").c_str());
  EXPECT_FALSE(plat::clipboardGetText(&text));
  pid_t child = fork();
  if (child == 0) _exit(plat::clipboardSetText("from the child\nline 2") ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(plat::clipboardGetText(&text));
  EXPECT_EQ(text, "from the child\nline 2");
  // Empty text still counts as clipboard contents.
  EXPECT_TRUE(plat::clipboardSetText(""));
  ASSERT_TRUE(plat::clipboardGetText(&text));
  EXPECT_EQ(text, "");
}

}  // namespace
