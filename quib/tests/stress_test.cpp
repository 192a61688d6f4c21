// Several threads in two processes work on one shared collection and its table item; after
// the run every header holds together and nothing is leaked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "area.h"
#include "quib.h"
#include "store.h"
#include "stress_worker.h"

namespace {

// The same duration applies to the three local threads and to the peer's threads.
constexpr uint32_t kRunMs = 3000;

struct Usage {
  uint32_t collections = 0, tables = 0;
  quib::HeapStats heap{};
};

// With a null buffer, quibGetTableHandles returns the number of table handles. The live collection
// count and the heap check are read under the area lock.
Usage usage() {
  Usage u;
  u.tables = quibGetTableHandles(nullptr, 0);
  quib::Locked lock;
  u.collections = quib::liveQuibCount();
  EXPECT_TRUE(quib::heapCheck(&u.heap));
  return u;
}

// Runs the peer program's stress command and returns its answer line.
std::string runPeer(const char* name, uint32_t ms, int threads) {
  std::string cmd = std::string("echo 'stress ") + name + " " + std::to_string(ms) + " " +
                    std::to_string(threads) + "' | " QUIB_TOOLS_DIR "/quib_peer";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char line[128] = "";
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  return line;
}

TEST(QuibStress, ThreadsInTwoProcessesShareOneCollection) {
  // This collection is open for the whole test, so it is counted both before and after.
  HQUIB keepAttached = quibOpen("anchor");
  Usage before = usage();
  HQUIB h = quibOpenShared("Stress");
  ASSERT_NE(h, 0u);
  // The peer process runs the same worker with two threads, at the same time as the three local
  // threads.
  auto peer = std::async(std::launch::async, [] { return runPeer("Stress", kRunMs, 2); });
  std::vector<std::thread> threads;
  std::vector<int> errors(3, 0);
  std::vector<uint64_t> ops(3, 0);
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&, i] {
      // Each thread has its own tag prefix and seed, so its own items can be checked exactly.
      errors[size_t(i)] = quibstress::run(h, "local" + std::to_string(i), kRunMs, unsigned(i), &ops[size_t(i)]);
    });
  for (auto& t : threads) t.join();
  // At least 100 operations per thread shows that no thread was starved for the whole run.
  for (uint64_t n : ops) EXPECT_GT(n, 100u);
  RecordProperty("local_ops", std::to_string(ops[0] + ops[1] + ops[2]));
  EXPECT_EQ(peer.get(), "done 0\n");
  for (int e : errors) EXPECT_EQ(e, 0);

  {
    quib::Locked lock;
    EXPECT_TRUE(quib::quibInvariantsHold(h));
  }
  EXPECT_GT(quibItemCount(h), 0u);
  // A count of 1 shows that the peer's open ended with its process.
  EXPECT_EQ(quibGetShareCount(h), 1u);
  EXPECT_GT(quibTableRowCount(h, "Tab"), 0);
  quibClose(h);

  Usage after = usage();
  // With the collection closed, every count and heap figure must match the figures taken before,
  // so nothing was leaked.
  EXPECT_EQ(after.collections, before.collections);
  EXPECT_EQ(after.tables, before.tables);
  EXPECT_EQ(after.heap.liveBlocks, before.heap.liveBlocks);
  EXPECT_EQ(after.heap.liveBytes, before.heap.liveBytes);
  quibClose(keepAttached);
}

}  // namespace
