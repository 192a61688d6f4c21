// Reading, measuring, converting and rotating a 10,000-stitch design.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "support/pes_builder.h"
#include "design/design_info.h"
#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/pec_writer.h"
#include "plat/plat.h"

namespace {

using namespace svxtest;

// A private home, so the work folder of the conversion lands in a temporary folder.
const std::string& benchHome() {
  // Runs once: mkdtemp rewrites the XXXXXX in tmpl in place with the folder it made, and /tmp is
  // used if it fails. The variable is set before plat::resetHome so the reset sees the new home.
  static std::string home = [] {
    char tmpl[] = "/tmp/svxbench.XXXXXX";
    std::string h = mkdtemp(tmpl) ? tmpl : "/tmp";
    setenv("STEVANOX_HOME", h.c_str(), 1);
    plat::resetHome();
    return h;
  }();
  return home;
}

// 10,000 short stitches in 8 colour blocks, with a jump now and then.
PecDesign bigDesign() {
  PecDesign s;
  // Eight colours for the eight blocks; the third field is set on stitches 1250, 2500 up to 8750,
  // seven in all.
  s.colours = {1, 5, 20, 13, 2, 7, 9, 29};
  s.width = 1000;
  s.height = 900;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> step(-30, 30);
  int32_t x = 500, y = 450;
  // The first entry is the start point, the centre of the 1000 by 900 area; every later entry is a
  // delta.
  s.moves.push_back({x, y});
  for (int i = 1; i < 10000; ++i) {
    int32_t dx = step(rng), dy = step(rng);
    // A step that would leave the area is reversed; as no step exceeds 30, the reversed one lands
    // inside, e.g. x 10 with dx -30 becomes 40.
    if (x + dx < 0 || x + dx > 1000) dx = -dx;
    if (y + dy < 0 || y + dy > 900) dy = -dy;
    x += dx;
    y += dy;
    s.moves.push_back({dx, dy, i % 1250 == 0});
  }
  return s;
}

const Bytes& bigPec() {
  // Built once and shared by every benchmark below.
  static Bytes pec = BuildPecFile({bigDesign()});
  return pec;
}

// Writes the shared PEC into the private home under the given name, replacing any earlier copy,
// and returns the path.
std::string saved(const char* name) {
  std::string p = benchHome() + "/" + name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bigPec().data()), long(bigPec().size()));
  return p;
}

void BM_MeasureDesign(benchmark::State& state) {
  const Bytes& pec = bigPec();
  for (auto _ : state) {
    svx::DesignMeasure m;
    benchmark::DoNotOptimize(svx::MeasureDesign(svx::ByteView{pec.data(), pec.size()}, &m));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MeasureDesign);

void BM_GetDesignInfoFromFile(benchmark::State& state) {
  std::string path = saved("big.pec");
  // The handle is opened once, outside the timed loop, so only GetDesignInfo is measured.
  HQUIB h = quibOpen("bench");
  for (auto _ : state) benchmark::DoNotOptimize(GetDesignInfo(h, path.c_str()));
  quibClose(h);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetDesignInfoFromFile);

void BM_ConvertPecToPes(benchmark::State& state) {
  std::string path = saved("big.pec");
  HQUIB app = quibOpen("benchapp");
  quibSetString(app, "Size", "130*180");
  char out[512];
  // The same output buffer and its size are reused by every conversion.
  for (auto _ : state) benchmark::DoNotOptimize(ConvertDesignToPes(0, app, out, sizeof out, path.c_str(), 0));
  quibClose(app);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertPecToPes);

void BM_RenderThumbnail(benchmark::State& state) {
  const Bytes& pec = bigPec();
  uint8_t t[228];
  for (auto _ : state) benchmark::DoNotOptimize(RenderPecThumbnail(t, 0, pec.data(), pec.size(), -1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderThumbnail);

void BM_RotatePec(benchmark::State& state) {
  const Bytes& pec = bigPec();
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    // Null paths make RotatePec work on the image in memory; its output buffer is freed every
    // iteration.
    benchmark::DoNotOptimize(RotatePec(nullptr, &out, &n, nullptr, pec.data(), uint32_t(pec.size())));
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotatePec);

}  // namespace

// The module's benchmark program has one main (compress_bench.cpp); this file only registers.
