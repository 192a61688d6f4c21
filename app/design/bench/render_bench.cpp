// Design previews of a 10,000-stitch design: the 200 x 200 bitmap and 512-pixel PNG pictures.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/builders.h"
#include "design/render.h"
#include "design/render_preview.h"

namespace {

using namespace svxtest;

// 10,000 short stitches in 8 colour blocks within 100 x 90 mm, a long jump now and then.
const Bytes& bigPec() {
  static const Bytes pec = [] {
    PecDesign s;
    s.colours = {1, 5, 20, 13, 2, 7, 9, 29};
    s.width = 1000;
    s.height = 900;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-30, 30);
    int32_t x = 500, y = 450;
    s.moves.push_back({x, y});
    for (int i = 1; i < 10000; ++i) {
      int32_t dx = step(rng), dy = step(rng);
      if (x + dx < 0 || x + dx > 1000) dx = -dx;
      if (y + dy < 0 || y + dy > 900) dy = -dy;
      x += dx, y += dy;
      s.moves.push_back({dx, dy, i % 1250 == 0});
    }
    return BuildPecFile({s});
  }();
  return pec;
}

// From the PEC image to the finished file, as a preview is made.
void BM_PreviewBmp(benchmark::State& state) {
  const Bytes& pec = bigPec();
  for (auto _ : state) {
    svx::StitchTrace t;
    svx::TracePecImage(svx::ByteView{pec.data(), pec.size()}, false, &t);
    std::vector<uint8_t> file;
    benchmark::DoNotOptimize(svx::PreviewBitmap(t, 1, svx::Rgb{253, 253, 253}, &file));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreviewBmp);

// Argument: anti-aliased (1) or plain (0) lines.
void BM_PicturePng512(benchmark::State& state) {
  const Bytes& pec = bigPec();
  svx::PictureStyle style;
  style.size = 512;
  style.pen = 1;
  style.antialias = state.range(0) != 0;
  for (auto _ : state) {
    svx::StitchTrace t;
    svx::TracePecImage(svx::ByteView{pec.data(), pec.size()}, false, &t);
    std::vector<uint8_t> file;
    benchmark::DoNotOptimize(svx::PictureBitmap(t, style, &file));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PicturePng512)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
