// Speed of the Brother card layout and decoder on a full card (100 designs of 1 to 5
// colours, a few thousand stitches each).
#include <benchmark/benchmark.h>

#include <vector>

#include "support/pes_builder.h"
#include "cards/brother_image.h"
#include "cards/compile28f010.h"

using namespace svx::cards;

namespace {

// Builds count measured designs by encoding each as a one-design PES file and passing it to
// MeasurePesDesigns, which appends to out. Design i has 1 + i % 5 colour entries, all equal to 1 +
// i % 60; for example, i = 7 gives three entries of 8.
std::vector<CardDesign> designs(size_t count) {
  std::vector<CardDesign> out;
  for (size_t i = 0; i < count; ++i) {
    svxtest::PecDesign s;
    s.colours.assign(1 + i % 5, uint8_t(1 + i % 60));
    s.moves.push_back({10, 20});
    // 2001 moves in all: one move of (10, 20), then 2000 small moves within -3..3 and -2..2. Five
    // of these have the third field set, those where k % 400 == 399.
    for (int k = 0; k < 2000; ++k) s.moves.push_back({k % 7 - 3, k % 5 - 2, k % 400 == 399});
    std::vector<uint8_t> pes = svxtest::BuildPesFile(svxtest::PesLayout{}, {s});
    MeasurePesDesigns(svx::ByteView{pes.data(), pes.size()}, "b.pes", &out);
  }
  return out;
}

// Each iteration lays out the whole card again. The image is refilled with 0xFF every time, so the
// timing includes the fill of the full 1 MiB buffer and not only the bytes the designs use.
void BM_LayoutBrother(benchmark::State& state) {
  // The designs are built outside the timed loop, so only the layout itself is measured.
  const std::vector<CardDesign> d = designs(size_t(state.range(0)));
  std::vector<uint8_t> image(1048576);
  BrotherLayoutInput in;
  in.designs = &d;
  for (auto _ : state) {
    BrotherLayoutResult r;
    benchmark::DoNotOptimize(LayoutBrotherImage(in, svx::ByteSpan{image.data(), image.size()}, &r));
  }
}
BENCHMARK(BM_LayoutBrother)->Arg(10)->Arg(100);

void BM_DecodeBrother(benchmark::State& state) {
  const std::vector<CardDesign> d = designs(size_t(state.range(0)));
  std::vector<uint8_t> image(1048576);
  BrotherLayoutInput in;
  in.designs = &d;
  BrotherLayoutResult r;
  // The image is laid out once, before timing. r.cardSize bounds the view the decoder opens.
  LayoutBrotherImage(in, svx::ByteSpan{image.data(), image.size()}, &r);
  std::vector<uint8_t> pec;
  for (auto _ : state) {
    BrotherCard card;
    // Reopening inside the loop puts the design count lookup and the colour check into the timing,
    // along with every design's PEC build. pec is reused, and BuildBrotherPec clears it first.
    OpenBrotherCard(svx::ByteView{image.data(), r.cardSize}, &card);
    for (uint32_t i = 0; i < card.designs; ++i) {
      uint32_t stitches = 0;
      BuildBrotherPec(card, i, BrotherDecodeOptions{}, &pec, &stitches);
    }
  }
}
BENCHMARK(BM_DecodeBrother)->Arg(10)->Arg(100);

void BM_LayoutSmallCard(benchmark::State& state) {
  const std::vector<CardDesign> d = designs(20);
  std::vector<uint8_t> buffer(kMaskSize + 524288);
  for (auto _ : state) {
    SmallLayoutResult r;
    benchmark::DoNotOptimize(LayoutSmallCard(d, svx::ByteSpan{buffer.data(), buffer.size()}, &r));
  }
}
BENCHMARK(BM_LayoutSmallCard);

}  // namespace

BENCHMARK_MAIN();
