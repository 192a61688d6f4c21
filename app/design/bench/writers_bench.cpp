// Files written per second by the writer frame for a 10,000-stitch design, each machine format:
// from a HUC image (frame and encoder), and for DST also from a PEC image (the conversion into
// HUC included) and onto a file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/design_types.h"
#include "design/design_writer.h"
#include "design/huc2pec.h"
#include "support/huc_builder.h"
#include "items.h"
#include "quib.h"

namespace {

// Five colour blocks of 2,000 stitches each, since the design loop below runs kStitches / 2000
// times.
constexpr int kStitches = 10000;

// Rows of fill stitches, a long move every 500 stitches, a new colour block every 2,000.
const svxtest::HucBytes& design() {
  // The static lambda builds the design once, on the first call, so every benchmark reuses the
  // same bytes and building is never timed.
  static const svxtest::HucBytes huc = [] {
    svxtest::HucLayout l;
    l.label = "BENCH";
    l.minX = -300, l.maxX = 300, l.minY = -300, l.maxY = 300;
    for (int b = 0; b < kStitches / 2000; ++b) {
      svxtest::HucBlockLayout blk{.colour = uint8_t(b + 1), .x = 0, .y = 0, .data = {}};
      for (int i = 0; i < 2000; ++i) {
        // The first argument alternates -250 at i = 0 and 1000 and 250 at i = 500 and 1500.
        if (i % 500 == 0) svxtest::LongMove(blk.data, i % 1000 ? 250 : -250, 3);
        // The first argument flips sign every 40 stitches (12 for i 0..39, -12 for 40..79), and
        // the second is 4 only on the 40th stitch of each run, else 0.
        svxtest::Unit(blk.data, (i / 40) % 2 ? -12 : 12, i % 40 == 39 ? 4 : 0);
      }
      l.blocks.push_back(blk);
    }
    return svxtest::BuildHuc(l);
  }();
  return huc;
}

// One quib handle, set to the input's design type, serves every iteration; only WriteDesignAs is
// inside the timed loop.
void write(benchmark::State& state, uint32_t target, uint32_t from, const svxtest::HucBytes& in) {
  HQUIB h = quibOpen("WritersBench");
  quibSetNumeric(h, items::kDesignType, int32_t(from));
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    // A null path with out and size pointers gives the file in memory, which is freed each
    // iteration so allocations do not pile up.
    benchmark::DoNotOptimize(WriteDesignAs(target, nullptr, &out, &size, "bench.huc", in.data(), uint32_t(in.size()), h));
    std::free(out);
  }
  quibClose(h);
  state.SetItemsProcessed(state.iterations());  // files
}

// range(0) carries the target format type, one run per Arg below.
void BM_WriteFromHuc(benchmark::State& state) { write(state, uint32_t(state.range(0)), svx::kTypeHuc, design()); }
BENCHMARK(BM_WriteFromHuc)
    ->ArgName("type")
    ->Arg(svx::kTypeDst)
    ->Arg(svx::kTypeTap)
    ->Arg(svx::kTypeExp)
    ->Arg(svx::kTypeEmd)
    ->Arg(svx::kTypeJef)
    ->Arg(svx::kTypeSew)
    ->Arg(svx::kTypeShv);

void BM_WriteDstFromPec(benchmark::State& state) {
  // The PEC input is made once from the same HUC design, so the timed loop covers writing DST from
  // PEC and not the HUC2PEC step.
  static const svxtest::HucBytes pec = [] {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    const svxtest::HucBytes& huc = design();
    HUC2PEC(nullptr, &out, &n, nullptr, huc.data(), uint32_t(huc.size()));
    svxtest::HucBytes b(out, out + n);
    std::free(out);
    return b;
  }();
  // The handle's design type tells the writer that its input is PEC rather than HUC.
  write(state, svx::kTypeDst, svx::kTypePec, pec);
}
BENCHMARK(BM_WriteDstFromPec);

void BM_WriteDstFile(benchmark::State& state) {
  const svxtest::HucBytes& huc = design();
  // mkdtemp replaces the trailing XXXXXX in place; when it fails the benchmark returns before any
  // iteration.
  char dir[] = "/tmp/svxbenchXXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string in = std::string(dir) + "/bench.huc", out = std::string(dir) + "/bench.dst";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(huc.data(), 1, huc.size(), f);
  std::fclose(f);
  HQUIB h = quibOpen("WritersBenchFile");
  // Overwrite is set because every iteration writes the same output path.
  quibSetNumeric(h, items::kOverwrite, 1);
  // Paths given for both input and output with no buffers, so each iteration reads and writes the
  // disk.
  for (auto _ : state) benchmark::DoNotOptimize(WriteDesignAs(svx::kTypeDst, out.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0, h));
  quibClose(h);
  ::unlink(out.c_str()), ::unlink(in.c_str()), ::rmdir(dir);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDstFile);

}  // namespace
