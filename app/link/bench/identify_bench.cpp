// Processing of identification answers: a text read answer of block 0 (decoding 16 hex lines
// and recognising the content) and a chip command answer (the chip table lookup).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "link/identify.h"
#include "items.h"

using namespace svx::link;

namespace {

std::string readAnswer() {
  std::string a = "read 00 00 00\r\nAddr 000000\r\n";
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      char d[3];
      std::snprintf(d, sizeof d, "%02X", (i * 16 + j + 0x20) & 0x7F);
      a += d;
    }
    a += "\r\n";
  }
  return a + "?";
}

void BM_IdentifyBlock0(benchmark::State& state) {
  HQUIB h = quibOpen("identify_bench");
  quibSetString(h, items::kCardDetect, "Present");
  std::string answer = readAnswer();
  for (auto _ : state) {
    IdentifyOutcome out;
    IdentifyAnswer(h, answer.data(), answer.size(), &out);
    benchmark::DoNotOptimize(out.damaged);
  }
  quibClose(h);
}
BENCHMARK(BM_IdentifyBlock0);

void BM_IdentifyChip(benchmark::State& state) {
  HQUIB h = quibOpen("identify_bench");
  const std::string answer = "id51F2200\r\n?";  // near the end of its list
  for (auto _ : state) {
    IdentifyOutcome out;
    IdentifyAnswer(h, answer.data(), answer.size(), &out);
    benchmark::DoNotOptimize(out.damaged);
  }
  quibClose(h);
}
BENCHMARK(BM_IdentifyChip);

}  // namespace
