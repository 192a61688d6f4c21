// PHC packs into PEC: a 10,000-stitch design copied as stored, and turned by 90 degrees
// (every record decoded and encoded again).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "design/converters.h"
#include "design/tests/converter_test_util.h"
#include "support/dst_builder.h"

namespace {

// The PEC stitch data of a 10,000-stitch DST design, behind a "#PHB0003" header and a design
// record header holding the rotation.
svxtest::Bytes Pack(int rotation) {
  std::vector<svxtest::DstMove> moves;
  for (int i = 0; i < 10000; ++i) {
    if (i % 2500 == 2499) moves.push_back(svxtest::Cc());
    moves.push_back(svxtest::St((i * 37) % 41 - 20, (i * 11) % 31 - 15));
  }
  const svxtest::PecResult pec = svxtest::RunConverter(DST2PEC, svxtest::BuildDst(moves, "Bench"));
  const svxtest::Bytes stitches = pec.stitches();
  svxtest::Bytes b(172, ' ');
  std::memcpy(b.data(), "#PHB0003", 8);
  b.insert(b.end(), 20, 0x00);
  b.push_back(0);  // no colour list of its own
  const uint32_t rest = 5 + 4 + 4 + uint32_t(stitches.size());
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(rest >> (8 * k)));
  b.insert(b.end(), {uint8_t(rotation), uint8_t(rotation >> 8), 0, 0, 0xF0, 0xE8, 0x03, 0xE8, 0x03});
  b.insert(b.end(), {0xE0, 0x01, 0xB0, 0x01});
  b.insert(b.end(), stitches.begin(), stitches.end());
  const uint32_t size = uint32_t(b.size());
  for (int k = 0; k < 4; ++k) b[80 + k] = uint8_t(size >> (8 * k));
  return b;
}

void BM_PhcToPec(benchmark::State& state) {
  const svxtest::Bytes in = Pack(int(state.range(0)));
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    int r = PHC2PEC(nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size()));
    if (r < 0) state.SkipWithError("the pack was refused");
    benchmark::DoNotOptimize(r);
    std::free(out);
  }
  state.counters["conversions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhcToPec)->Arg(0)->Arg(90);

}  // namespace
