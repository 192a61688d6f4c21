// Compression ratio and speed on the stitch arrays of a design and on random bytes.
#include "design/compress.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "support/huc_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Three parallel arrays with one byte per stitch in each: entry i of attr, x and y together
// describe stitch i, so all three always have the same length.
struct StitchArrays {
  Bytes attr, x, y;
};

// A 10,000-stitch design as HUS arrays hold it: satin columns and fill rows of small deltas,
// attribute 0x80 for stitches, a few jumps (0x81) and colour changes (0x84), 0x90 at the end.
const StitchArrays& design() {
  // Built once on first use and shared by every benchmark; the fixed seed gives the same bytes on
  // every run, so ratios and speeds compare across runs.
  static const StitchArrays d = [] {
    StitchArrays s;
    std::mt19937 rng(2024);
    const size_t n = 10000;
    int width = 30;
    bool satin = true;
    for (size_t i = 0; i < n; ++i) {
      uint8_t a = 0x80;
      int dx, dy;
      // Only the last stitch gets the end attribute 0x90, with zero deltas.
      if (i + 1 == n) {
        a = 0x90; dx = dy = 0;
      } else if (rng() % 900 == 0) {
        a = 0x84; dx = dy = 0;
      } else if (rng() % 300 == 0) {
        a = 0x81; dx = int(rng() % 200) - 100; dy = int(rng() % 200) - 100;
      } else if (satin) {
        // Satin stitches swing left and right with the stitch's parity: with width 30, dx is 29 to
        // 31 or -31 to -29, and dy climbs by 2 or 3.
        dx = (i % 2 ? width : -width) + int(rng() % 3) - 1;
        dy = 2 + int(rng() % 2);
      } else {
        // Fill rows run ten stitches one way, then ten back, with dx of 33 to 37 either way; every
        // tenth stitch drops the row by 4.
        dx = (i % 20 < 10 ? 35 : -35) + int(rng() % 5) - 2;
        dy = i % 10 == 0 ? 4 : 0;
      }
      // About one stitch in 400 swaps between satin and fill and picks a new width of 15 to 54.
      if (rng() % 400 == 0) { satin = !satin; width = 15 + int(rng() % 40); }
      s.attr.push_back(a);
      // Deltas are stored as two's-complement bytes; jumps of -100 to 99 and satin widths up to 55
      // stay within the signed byte range.
      s.x.push_back(uint8_t(int8_t(dx)));
      s.y.push_back(uint8_t(int8_t(dy)));
    }
    return s;
  }();
  return d;
}

const Bytes& randomData() {
  static const Bytes r = [] {
    std::mt19937 rng(7);
    Bytes b(1 << 20);
    for (auto& v : b) v = uint8_t(rng());
    return b;
  }();
  return r;
}

// Maps the benchmark argument to its input; 3 or any other value gives the 1 MB of random bytes.
const Bytes& pick(int which) {
  switch (which) {
    case 0: return design().attr;
    case 1: return design().x;
    case 2: return design().y;
    default: return randomData();
  }
}

// Indexed by the same argument as pick, so the two orders must match.
const char* const kNames[] = {"attributes", "x", "y", "random 1 MB"};

void BM_Compress(benchmark::State& state) {
  const Bytes& in = pick(int(state.range(0)));
  // Kept outside the loop so the ratio reported below uses the compressed size of the last
  // iteration.
  size_t zn = 0;
  for (auto _ : state) {
    unsigned char* z = nullptr;
    if (Compress(in.data(), in.size(), &z, &zn) != COMPRESS_OK) state.SkipWithError("failed");
    std::free(z);
  }
  state.SetLabel(kNames[state.range(0)]);
  // Counts input bytes, so the throughput is in uncompressed bytes per second.
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
  state.counters["ratio"] = double(zn) / double(in.size());
}

void BM_Expand(benchmark::State& state) {
  const Bytes& in = pick(int(state.range(0)));
  // Packing happens once before timing, so only Expand is measured.
  const Bytes z = svxtest::Packed(in);
  for (auto _ : state) {
    unsigned char* out = nullptr;
    size_t n = 0;
    if (Expand(z.data(), z.size(), &out, &n) != COMPRESS_OK || n != in.size())
      state.SkipWithError("failed");
    std::free(out);
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));  // expanded bytes
  state.counters["ratio"] = double(z.size()) / double(in.size());
}

// DenseRange(0, 3) runs each benchmark once per input: attributes, x, y and random.
BENCHMARK(BM_Compress)->DenseRange(0, 3);
BENCHMARK(BM_Expand)->DenseRange(0, 3);

}  // namespace

// The one main of the benchmark program; the other bench files only register with it.
BENCHMARK_MAIN();
