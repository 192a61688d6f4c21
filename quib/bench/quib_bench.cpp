// Items of collections: set and get of texts and numbers, lookups past the tag cache, and
// two threads contending for the global lock.
#include <benchmark/benchmark.h>

#include <string>

#include "quib.h"

namespace {

// One collection for all benchmarks of this file (threads of one benchmark share it).
HQUIB benchQuib() {
  static HQUIB h = quibOpen("bench");
  return h;
}

std::string threadTag(const benchmark::State& state) { return "Tag" + std::to_string(state.thread_index()); }

void BM_SetString(benchmark::State& state) {
  HQUIB h = benchQuib();
  std::string tag = threadTag(state);
  const char* values[2] = {"C:/designs/flower.pes", "C:/designs/butter.pes"};  // same length
  uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(quibSetString(h, tag.c_str(), values[++i & 1]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetString);
BENCHMARK(BM_SetString)->Threads(2)->UseRealTime();

void BM_GetString(benchmark::State& state) {
  HQUIB h = benchQuib();
  std::string tag = threadTag(state);
  quibSetString(h, tag.c_str(), "C:/designs/flower.pes");
  char buf[64];
  for (auto _ : state) benchmark::DoNotOptimize(quibGetString(h, tag.c_str(), buf, sizeof buf));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetString);
BENCHMARK(BM_GetString)->Threads(2)->UseRealTime();

void BM_SetNumeric(benchmark::State& state) {
  HQUIB h = benchQuib();
  std::string tag = "Num" + threadTag(state);
  int32_t v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(quibSetNumeric(h, tag.c_str(), ++v));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetNumeric);
BENCHMARK(BM_SetNumeric)->Threads(2)->UseRealTime();

void BM_GetNumeric(benchmark::State& state) {
  HQUIB h = benchQuib();
  std::string tag = "Num" + threadTag(state);
  quibSetNumeric(h, tag.c_str(), 42);
  for (auto _ : state) benchmark::DoNotOptimize(quibGetNumeric(h, tag.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetNumeric);

// Reads round-robin over n items: beyond ten the tag cache misses and the scan is linear.
void BM_GetAmongItems(benchmark::State& state) {
  HQUIB h = quibOpen("many");
  const int n = int(state.range(0));
  for (int i = 0; i < n; ++i) quibSetNumeric(h, ("Item" + std::to_string(i)).c_str(), i);
  int i = 0;
  for (auto _ : state) {
    std::string tag = "Item" + std::to_string(i);
    benchmark::DoNotOptimize(quibGetNumeric(h, tag.c_str()));
    i = (i + 1) % n;
  }
  state.SetItemsProcessed(state.iterations());
  quibClose(h);
}
BENCHMARK(BM_GetAmongItems)->Arg(8)->Arg(100);

void BM_OpenSetClose(benchmark::State& state) {
  for (auto _ : state) {
    HQUIB h = quibOpen("short-lived");
    quibSetString(h, "Status", "running");
    quibClose(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSetClose);

}  // namespace
