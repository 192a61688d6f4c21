// Speed of the Janome 10000 walk over a full megabyte (as read and word-swapped) and of the
// Huffman decoding of an XL1000 stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "support/card_images.h"
#include "cards/janome10000_image.h"
#include "cards/singer_xl_image.h"

using namespace decoderimages;
using namespace svx::cards;

namespace {

void BM_WalkJanome10000(benchmark::State& state) {
  Bytes plain = J10kImage();
  std::fill(plain.begin() + 0x20800, plain.begin() + 0x20A00, 0);  // no end mark: the walk runs on
  const Bytes image = state.range(0) ? WordSwapped(plain) : plain;
  for (auto _ : state) {
    Janome10000Card card;
    DecodeJanome10000(svx::ByteView{image.data(), image.size()}, &card);
    benchmark::DoNotOptimize(card.files.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_WalkJanome10000)->Arg(0)->Arg(1);

void BM_DecodeXlHuffman(benchmark::State& state) {
  Bytes stream;
  for (int i = 0; i < 100000; ++i) stream.push_back(uint8_t(i % 37 == 0 ? 0x80 : (i * 7) % 23));
  const Bytes coded = HuffEncode(stream);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    DecodeXlHuffman(svx::ByteView{coded.data(), coded.size()}, 0, uint32_t(stream.size()), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_DecodeXlHuffman);

}  // namespace
