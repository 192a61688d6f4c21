// Converting a 30,000-stitch HUS design into HUC and measuring the result.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "design/huc_converters.h"
#include "quib.h"
#include "support/huc_builder.h"

namespace {

// Fill rows of small steps, a jump between every 500 stitches, a colour change every 5,000.
const svxtest::HucBytes& husDesign() {
  static const svxtest::HucBytes file = [] {
    std::vector<svxtest::HusStitch> s;
    std::mt19937 rng(7);
    for (int i = 0; i < 30000; ++i) {
      // Changes fall on 4999, 9999 up to 29999; those indexes also end in 499 modulo 500, and the
      // else makes the change win over the jump there.
      if (i % 5000 == 4999) s.push_back({0x84, 0, 0});
      else if (i % 500 == 499) s.push_back({0x81, 60, -40});
      else s.push_back({0x80, (i / 40) % 2 ? -30 : 30, int(rng() % 5) - 2});
    }
    // The end record follows the 30,000 generated records.
    s.push_back({0x90, 0, 0});
    svxtest::HucBytes colours;
    // Colour numbers 1 to 6, each as a little-endian 16-bit value.
    for (int c = 0; c < 6; ++c) svx::AppendLe16(colours, c + 1);
    return svxtest::BuildHusFile(s, colours, 6, false);
  }();
  return file;
}

void BM_Hus2Huc(benchmark::State& state) {
  const svxtest::HucBytes& in = husDesign();
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    benchmark::DoNotOptimize(HUS2HUC(nullptr, &out, &size, "bench.hus", in.data(), uint32_t(in.size())));
    std::free(out);
  }
  // Counts stitches, so the rate is stitches per second.
  state.SetItemsProcessed(state.iterations() * 30000);
}
BENCHMARK(BM_Hus2Huc);

void BM_HucDesignInfo(benchmark::State& state) {
  const svxtest::HucBytes& in = husDesign();
  uint8_t* huc = nullptr;
  uint32_t size = 0;
  // The conversion runs once outside the timed loop; only the info call is measured.
  HUS2HUC(nullptr, &huc, &size, "bench.hus", in.data(), uint32_t(in.size()));
  HQUIB h = quibOpen("HucBench");
  for (auto _ : state) benchmark::DoNotOptimize(GetHucDesignInfo(h, "bench.huc", huc, size));
  quibClose(h);
  // The HUC buffer is kept until after the loop because every iteration reads it.
  std::free(huc);
  state.SetItemsProcessed(state.iterations() * 30000);
}
BENCHMARK(BM_HucDesignInfo);

}  // namespace
