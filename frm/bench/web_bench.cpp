// The browser interface's speed as the page sees it: the time from a button press sent by the
// page to the event that shows its result, and how many progress events per second reach the
// page while a runner sends lines as a card write does (one line per round through the dialog's
// message loop, each changing the status and the progress bar).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "frm.h"
#include "plat/plat.h"

namespace {

constexpr int kLines = 2000;  // a 512 KB card has about 4,000 half-block lines
constexpr const char* kDialog =
    "dialog \"Bench\"\n"
    "static   Count  id=100 item=Count\n"
    "progress Bar    id=101 item=_Progress status=_Status\n"
    "button   Press  id=200 text=\"Press\" keepopen callback=CB_WebBenchPress\n"
    "button   Lines  id=201 text=\"Lines\" keepopen callback=CB_WebBenchLines\n"
    "button   hLines id=202 hidden keepopen callback=CB_WebBenchLines\n"
    "button   Cancel id=2 text=\"Cancel\"\n";

std::atomic<int> g_line{0};

// The page: its token and session, and an event stream read on a thread of its own.
struct Page {
  std::string token, cookie;
  int port = 0;
  uint32_t dialog = 0;
  std::mutex mutex;
  std::condition_variable seen;
  std::string lastControl;
  long progressEvents = 0;
  std::string lastStatus;
  std::thread stream;
  std::atomic<bool> done{false};

  httplib::Headers headers() const { return {{"X-Svx-Token", token}, {"Cookie", cookie}}; }

  void take(const std::string& event, const std::string& data) {
    std::lock_guard<std::mutex> lock(mutex);
    if (event == "control") lastControl = data;
    if (event == "progress") {
      ++progressEvents;
      lastStatus = nlohmann::json::parse(data, nullptr, false).value("status", "");
    }
    seen.notify_all();
  }

  void listen() {
    stream = std::thread([this] {
      httplib::Client c("127.0.0.1", port);
      std::string buffer, event;
      c.Get((std::string("/api/events?t=") + token).c_str(), headers(), [&](const char* d, size_t n) {
        buffer.append(d, n);
        for (size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
          const std::string line = buffer.substr(0, nl);
          if (line.rfind("event: ", 0) == 0) event = line.substr(7);
          else if (line.rfind("data: ", 0) == 0) take(event, line.substr(6));
        }
        return !done;
      });
    });
  }

  void press(int index) {
    httplib::Client c("127.0.0.1", port);
    nlohmann::json body = {{"dialog", dialog}, {"index", index}, {"act", "press"}};
    c.Post("/api/action", headers(), body.dump(), "application/json");
  }
};

// A home of its own with the bench dialog as a package of its own.
void makeHome() {
  char dir[] = "/tmp/svx-web-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  setenv("STEVANOX_HOME", dir, 1);
  plat::resetHome();
  const std::string package = std::string(dir) + "/WebBench";
  plat::profileWriteString("Package Maps", "WebBench", package.c_str(), "FRM.INI");
  std::filesystem::create_directories(package);
  std::ofstream(package + "/Bench.dlg") << kDialog;
}

}  // namespace

extern "C" {

// Each press counts one up; the page sees the count change.
int32_t CB_WebBenchPress(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB data = frmGetInfo(dlg, 1);
  quibSetNumeric(data, "Count", quibGetNumeric(data, "Count") + 1);
  return -2;
}

// Sends kLines lines as a write runner does: one per press of the hidden runner, which presses
// itself again through a posted command.
int32_t CB_WebBenchLines(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB data = frmGetInfo(dlg, 1);
  const int line = ++g_line;
  const std::string status = "write " + std::to_string(line);
  quibSetString(data, "_Status", status.c_str());
  quibSetNumeric(data, "_Progress", line * 100 / kLines);
  if (line < kLines) plat::postMessage(frmGetInfo(dlg, 3), plat::kWmCommand, 202, 0);
  return -2;
}

}  // extern "C"

namespace {

struct Running {
  Page page;
  std::thread dialog;
  HQUIB data = 0;

  bool start() {
    makeHome();
    char address[256] = "";
    FRMWEBOPTIONS o{};
    if (!frmUseWebPresenter(&o, address, sizeof address)) return false;
    const std::string a = address;
    page.port = std::atoi(a.c_str() + a.rfind(':') + 1);
    page.token = a.substr(a.find("t=") + 2);
    data = quibOpen("webbench");
    dialog = std::thread([this] { frmDoDialog(0, "WebBench|Bench", 0, data); });
    httplib::Client c("127.0.0.1", page.port);
    for (int i = 0; i < 500 && !page.dialog; ++i) {
      auto r = c.Get((std::string("/api/state?t=") + page.token).c_str(), page.headers());
      if (r && r->has_header("Set-Cookie")) page.cookie = r->get_header_value("Set-Cookie").substr(0, r->get_header_value("Set-Cookie").find(';'));
      auto s = r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
      if (s.is_object() && !s["dialogs"].empty()) page.dialog = s["dialogs"][0]["handle"];
      else plat::sleepMs(10);
    }
    page.listen();
    return page.dialog != 0;
  }

  ~Running() {
    page.press(5);  // Cancel
    if (dialog.joinable()) dialog.join();
    page.done = true;
    frmStopWebPresenter();
    if (page.stream.joinable()) page.stream.join();
    quibClose(data);
  }
};

void BM_PressToPageShowsResult(benchmark::State& state) {
  Running run;
  if (!run.start()) return state.SkipWithError("the web presenter did not start");
  int count = 0;
  for (auto _ : state) {
    const std::string want = "<p>" + std::to_string(++count) + "</p>";
    run.page.press(2);
    std::unique_lock<std::mutex> lock(run.page.mutex);
    if (!run.page.seen.wait_for(lock, std::chrono::seconds(5),
                                [&] { return run.page.lastControl.find(want) != std::string::npos; }))
      return state.SkipWithError("the result did not reach the page");
  }
}
BENCHMARK(BM_PressToPageShowsResult)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgressEventsDuringWriteLines(benchmark::State& state) {
  Running run;
  if (!run.start()) return state.SkipWithError("the web presenter did not start");
  long events = 0;
  for (auto _ : state) {
    g_line = 0;
    {
      std::lock_guard<std::mutex> lock(run.page.mutex);
      run.page.progressEvents = 0;
    }
    run.page.press(3);
    const std::string last = "write " + std::to_string(kLines);
    std::unique_lock<std::mutex> lock(run.page.mutex);
    if (!run.page.seen.wait_for(lock, std::chrono::seconds(60), [&] { return run.page.lastStatus == last; }))
      return state.SkipWithError("the last line did not reach the page");
    events += run.page.progressEvents;
  }
  state.counters["events_per_s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
  state.counters["lines_per_s"] = benchmark::Counter(double(kLines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProgressEventsDuringWriteLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
