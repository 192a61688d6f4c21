// The road of a box command: a post on "Svx", the communication thread, the box emulator on a
// pseudo-terminal answering at once, the answer on "Stevanox", the dispatcher and the window
// message that wakes the dialog. Also the queue road alone (post, dispatcher, window message).
// Counters: round trips per second, and process CPU time (all threads of this program, so
// the box emulator's own work is not in it) per round trip.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "link/commthread.h"
#include "items.h"
#include "link/msgqueue.h"
#include "plat/plat.h"
#include "support/link_fixtures.h"

using namespace svx::link;

namespace {

constexpr uint32_t kAnswerMessage = plat::kWmUser + 7;

struct Waker {
  static intptr_t proc(plat::Wnd, uint32_t msg, uintptr_t, intptr_t, void* user) {
    if (msg == kAnswerMessage) ++*static_cast<int*>(user);
    return 0;
  }
};

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Registers the window waiter as the dialogs do, posts, and serves messages until woken.
bool roundTrip(plat::Wnd wnd, int* woken, const char* queue, const char* text, uint32_t len) {
  while (msgNotifyWindow(items::kReplyQueue, wnd, kAnswerMessage, 0, 0, 10000) == MSG_MESSAGES_WAITING)
    msgReceive(items::kReplyQueue, 0, 1, nullptr);
  int before = *woken;
  if (msgPost(queue, items::kReplyQueue, text, len) != 0) return false;
  while (*woken == before) {
    plat::Message m;
    if (!plat::getMessage(&m, 10000)) return false;
    plat::dispatchMessage(m);
  }
  void* b = nullptr;
  if (msgReceive(items::kReplyQueue, 0, 1, &b) != 0) return false;
  bool ok = msgBlockLength(b) > 1;
  msgFree(b);
  return ok;
}

void report(benchmark::State& state, double cpu) {
  state.counters["round_trips_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_us_per_trip"] = cpu * 1e6 / double(state.iterations());
}

void BM_QueueRoad(benchmark::State& state) {
  int woken = 0;
  plat::Wnd wnd = plat::createWindow(&Waker::proc, &woken);
  double cpu0 = cpuSeconds();
  for (auto _ : state)
    if (!roundTrip(wnd, &woken, items::kReplyQueue, "version\r\nX\r\n?", 14)) {
      state.SkipWithError("no answer");
      break;
    }
  report(state, cpuSeconds() - cpu0);
  plat::destroyWindow(wnd);
}
BENCHMARK(BM_QueueRoad)->UseRealTime();

void BM_LinkRoad(benchmark::State& state) {
  std::string pathFile = plat::homePath("bench-box.path");
  std::error_code ec;
  std::filesystem::remove(pathFile, ec);  // the benchmark runs this function more than once
  std::string path;
  const pid_t pid = linktest::StartBoxsim({"--path-file", pathFile}, pathFile, &path);
  if (path.empty()) {
    state.SkipWithError(("no box emulator at " + linktest::boxsimProgram()).c_str());
    return;
  }
  linkMapPort(1, path.c_str());
  uint8_t block[kStartBlockSize];
  linkMakeStartBlock(block, 0, "Com1", "RS232", 1024);
  linkStart(block);
  for (int i = 0; i < 300 && !CurrentLinkStatus().connected; ++i) plat::sleepMs(10);
  int woken = 0;
  plat::Wnd wnd = plat::createWindow(&Waker::proc, &woken);
  double cpu0 = cpuSeconds();
  for (auto _ : state)
    if (!roundTrip(wnd, &woken, items::kLinkQueue, "version\r", 9)) {
      state.SkipWithError("no answer");
      break;
    }
  report(state, cpuSeconds() - cpu0);
  plat::destroyWindow(wnd);
  msgPost(items::kLinkQueue, nullptr, "quit", 5);
  linkWaitEnded(5000);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}
BENCHMARK(BM_LinkRoad)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // A home of its own, so the benchmark never touches a person's settings or shared area.
  std::string tmpl = (std::filesystem::temp_directory_path() / "svx-bench-XXXXXX").string();
  if (char* made = mkdtemp(tmpl.data())) setenv("STEVANOX_HOME", made, 1);
  plat::resetHome();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
