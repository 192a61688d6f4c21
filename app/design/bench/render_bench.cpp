// Design previews of a 10,000-stitch design: the 200 x 200 bitmap and 512-pixel PNG pictures.
#include <benchmark/benchmark.h>

#include <cmath>

#include "support/pes_builder.h"
#include "design/render.h"
#include "design/render_preview.h"

namespace {

using namespace svxtest;

// A spiral of 10,000 stitches of about 1 mm in 8 colour blocks, about 100 mm across.
const Bytes& bigPec() {
  static const Bytes pec = [] {
    PecDesign s;
    s.colours = {1, 5, 20, 13, 2, 7, 9, 29};
    s.width = s.height = 1000;
    int32_t x = 500, y = 500;
    s.moves.push_back({x, y});
    for (int i = 1; i < 10000; ++i) {
      // r = a * angle with steps of about 10 tenths along the curve, out to about 480.
      constexpr double a = 1.15, step = 10;
      const double turn = std::sqrt(2 * step * i / a), radius = a * turn;
      const int32_t nx = 500 + int32_t(radius * std::cos(turn)), ny = 500 + int32_t(radius * std::sin(turn));
      s.moves.push_back({nx - x, ny - y, i % 1250 == 0});
      x = nx, y = ny;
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
