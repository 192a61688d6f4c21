// DST to PEC conversions of a 10,000-stitch design held in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "design/converters.h"
#include "support/dst_builder.h"

namespace {

// A colour change comes before stitches 2499, 4999, 7499 and 9999, and a jump of (121, -60) before
// every 500th stitch from 0; stitch deltas stay within -20..20 and -15..15.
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
  // The input is built once before timing, so only DST2PEC is measured.
  const svxtest::Bytes in = TenThousandStitches();
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    int r = DST2PEC(nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size()));
    benchmark::DoNotOptimize(r);
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations());
  // kIsRate divides the iteration count by the elapsed time, giving conversions per second.
  state.counters["conversions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DstToPec);

}  // namespace

// The same design as a PSF file whose four colour blocks come from its table.
void BM_PsfToPec(benchmark::State& state) {
  // The same stitches and jumps with no colour-change records: the blocks come from the table
  // alone.
  std::vector<svxtest::DstMove> moves;
  for (int i = 0; i < 10000; ++i) {
    if (i % 500 == 0) moves.push_back(svxtest::Jp(121, -60));
    moves.push_back(svxtest::St((i * 37) % 41 - 20, (i * 11) % 31 - 15));
  }
  // "V9.00" at byte 0 marks the file as PSF, and byte 16 holds the entry count 4 as the low byte
  // of the little-endian u16.
  svxtest::Bytes head(18, 0);
  std::copy_n("V9.00", 5, head.begin());
  head[16] = 4;
  // Entries start blocks at records 0, 2500, 5000 and 7500, in rising order as psfTable requires,
  // with red 0, 60, 120 and 180 and green and blue 0.
  for (uint32_t block = 0; block < 4; ++block) {
    svxtest::Bytes entry(16, 0);
    const uint32_t record = block * 2500;
    for (int k = 0; k < 4; ++k) entry[k] = uint8_t(record >> (8 * k));
    entry[4] = uint8_t(60 * block);
    head.insert(head.end(), entry.begin(), entry.end());
  }
  // The table ends at byte 82, and barudanStart searches from there for E1 00 00, so the records
  // begin at byte 82.
  head.insert(head.end(), {0xE1, 0x00, 0x00});
  const svxtest::Bytes in = svxtest::BuildBarudan(head, moves);
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    int r = Bar2PEC(nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size()));
    // A negative result means the converter refused the file.
    if (r < 0) state.SkipWithError("the PSF file was refused");
    benchmark::DoNotOptimize(r);
    std::free(out);
  }
  state.counters["conversions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PsfToPec);
