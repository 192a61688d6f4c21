// DST to PEC conversions of a 10,000-stitch design held in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "design/converters.h"
#include "design/tests/dst_builder.h"

namespace {

svxtest::Bytes TenThousandStitches() {
  std::vector<svxtest::DstMove> moves;
  for (int i = 0; i < 10000; ++i) {
    if (i % 2500 == 2499) moves.push_back(svxtest::Cc());
    if (i % 500 == 0) moves.push_back(svxtest::Jp(121, -60));
    moves.push_back(svxtest::St((i * 37) % 41 - 20, (i * 11) % 31 - 15));
  }
  return svxtest::BuildDst(moves, "Bench");
}

void BM_DstToPec(benchmark::State& state) {
  const svxtest::Bytes in = TenThousandStitches();
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    int r = DST2PEC(nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size()));
    benchmark::DoNotOptimize(r);
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["conversions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DstToPec);

}  // namespace
