// Writing a 10,000-stitch design as a PES file, and joining the designs of a PES file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "support/pes_builder.h"
#include "design/pec_writer.h"
#include "design/pes_split.h"
#include "design/pes_writer.h"

namespace {

using namespace svxtest;

// 10,000 short stitches in 8 colour blocks, a jump every 50 stitches: many segments.
PecDesign segmentedDesign() {
  PecDesign d;
  d.colours = {1, 5, 20, 13, 2, 7, 9, 29};
  d.width = 1200;
  d.height = 1100;
  // The PEC encoder writes into this buffer; it is trimmed to the written length after the end
  // marker.
  Bytes data(64 * 1024);
  svx::PecOut out{data.data(), data.size()};
  svx::PecEncoder enc;
  enc.out = &out;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> step(-30, 30);
  int32_t x = 600, y = 550;
  // The first record carries the start point, the centre of the 1200 by 1100 area, and is not a
  // jump.
  svx::PecEncodeRecord(enc, x, y, false);
  for (int i = 1; i < 10000; ++i) {
    // Changes before records 1250, 2500 up to 8750 make seven changes, so eight blocks for the
    // eight colours.
    if (i % 1250 == 0) svx::PecEncodeColourChange(enc);
    int32_t dx = step(rng), dy = step(rng);
    if (x + dx < 0 || x + dx > 1200) dx = -dx;
    if (y + dy < 0 || y + dy > 1100) dy = -dy;
    x += dx;
    y += dy;
    // Every 50th record is a jump, 199 in all, which splits the stitches into many segments.
    svx::PecEncodeRecord(enc, dx, dy, i % 50 == 0);
  }
  // The end marker must be written before the buffer is trimmed, or it would be cut off.
  svx::PecEncodeEnd(enc);
  data.resize(out.len);
  d.rawStitches = data;
  return d;
}

void BM_WritePesFile(benchmark::State& state) {
  // The PEC file is built once before timing, so only WritePesFile is measured.
  const Bytes pec = BuildPecFile({segmentedDesign()});
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    if (WritePesFile(nullptr, &out, &n, nullptr, pec.data(), uint32_t(pec.size())) != 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations());  // PES files written
}
BENCHMARK(BM_WritePesFile);

void BM_JoinPesDesigns(benchmark::State& state) {
  PesLayout s;
  // Three copies of the same design go into one PES file, so SplitPesDesigns has several designs
  // to work on.
  s.version = "0040";
  const Bytes pes = BuildPesFile(s, {segmentedDesign(), segmentedDesign(), segmentedDesign()});
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    // A negative result means the file was refused.
    if (SplitPesDesigns(nullptr, &out, &n, nullptr, pes.data(), uint32_t(pes.size())) < 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JoinPesDesigns);

}  // namespace
