// Card writing and reading costs that do not depend on the box: the lines and bytes a full
// 512 KB card sends against the least its image needs, and the software time per round trip
// (making a write line, taking a read answer apart).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardops/cardops.h"

using namespace svx::cardops;

namespace {

constexpr uint32_t kCard = 0x80000;
constexpr size_t kAnswerBytes = 13 + 2 + 1;  // echo of a write line, line end, prompt

// A card image as a compiler leaves it: designs from the start, with blank gaps, then blank.
std::vector<uint8_t> cardImage(uint32_t used) {
  std::vector<uint8_t> b(kCard, 0xFF);
  for (uint32_t a = 0; a < used; ++a) b[a] = uint8_t(a * 31 + 7);
  for (uint32_t a = 0x8000; a < 0x9000 && a < used; ++a) b[a] = 0xFF;  // a gap between designs
  return b;
}

// Runs the row expansion as the writing runner does; lines sent and bytes on the wire.
void planWrite(const std::vector<uint8_t>& image, long* lines, long* bytes) {
  const svx::ByteView v{image.data(), image.size()};
  std::vector<CmdRow> rows;
  AppendImageRows(&rows, "ws40", 0, 0, kCard);
  *lines = *bytes = 0;
  std::string line;
  for (const CmdRow& r : rows) {
    const uint32_t repeat = uint32_t(std::stoul(r.count));
    for (uint32_t counter = repeat; counter > 0;) {
      --counter;
      const uint32_t block = SkipBlankHalfBlocks(r.text, repeat, &counter, v);
      BuildWriteLine(r.text, block, v, &line);
      ++*lines;
      *bytes += long(line.size() + kAnswerBytes);
    }
  }
}

// The least: one line for every half-block that holds data.
long leastLines(const std::vector<uint8_t>& image) {
  long n = 0;
  for (uint32_t a = 0; a < kCard; a += kHalfBlock) n += !HalfBlockBlank({image.data(), image.size()}, a);
  return n;
}

void BM_FullCardWritePlan(benchmark::State& state) {
  const auto image = cardImage(uint32_t(state.range(0)));
  long lines = 0, bytes = 0;
  for (auto _ : state) {
    planWrite(image, &lines, &bytes);
    benchmark::DoNotOptimize(lines);
  }
  const long least = leastLines(image);
  state.counters["lines"] = double(lines);
  state.counters["least_lines"] = double(least);
  state.counters["wire_bytes"] = double(bytes);
  state.counters["least_wire_bytes"] = double(least * long(13 + 128 * 3 + 1 + kAnswerBytes));
}
BENCHMARK(BM_FullCardWritePlan)->Arg(0x20000)->Arg(0x7F000)->Unit(benchmark::kMillisecond);

void BM_WriteLineRoundTrip(benchmark::State& state) {
  const auto image = cardImage(kCard);
  const svx::ByteView v{image.data(), image.size()};
  std::string line;
  uint32_t block = 0;
  for (auto _ : state) {
    uint32_t counter = 255 - (block & 0xFF);
    const uint32_t b = SkipBlankHalfBlocks("ws40 03 00 80\r", 256, &counter, v);
    BuildWriteLine("ws40 03 00 80\r", b, v, &line);
    benchmark::DoNotOptimize(line.data());
    ++block;
  }
}
BENCHMARK(BM_WriteLineRoundTrip);

void BM_ReadAnswer(benchmark::State& state) {
  const bool binary = state.range(0) != 0;
  std::string answer;
  if (binary) {
    answer = "binread 00 10 00";
    for (int i = 0; i < 256; ++i) answer.push_back(char(i));
    answer += "\r\n?";
  } else {
    answer = "read 00 10 00\r\nAddr 001000\r\n";
    for (int i = 0; i < 16; ++i) answer += "0123456789ABCDEF0123456789ABCDEF\r\n";
    answer += "?";
  }
  ReadAnswer a;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseReadAnswer(answer, binary, &a));
  }
}
BENCHMARK(BM_ReadAnswer)->Arg(0)->Arg(1);

}  // namespace
BENCHMARK_MAIN();
