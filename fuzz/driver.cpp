// Stand-alone driver for fuzz targets when libFuzzer is not in use.
// Feeds every seed file given on the command line (files or folders), then a fixed number of
// inputs derived from the seeds by seeded random mutation, so a run is repeatable.
// Environment: SVX_FUZZ_RUNS (default 20000), SVX_FUZZ_SEED (default 1), SVX_FUZZ_MAXLEN (default 4096).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

void addFile(const std::filesystem::path& p, std::vector<Bytes>& seeds) {
  std::ifstream in(p, std::ios::binary);
  seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collectSeeds(int argc, char** argv, std::vector<Bytes>& seeds) {
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (auto& e : std::filesystem::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) addFile(e.path(), seeds);
    } else if (std::filesystem::is_regular_file(p, ec)) {
      addFile(p, seeds);
    }
  }
  seeds.emplace_back();  // the empty input is always tried
}

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// One mutation step: flip, set, insert, erase, duplicate a span, or splice with another seed.
void mutate(Bytes& b, const std::vector<Bytes>& seeds, std::mt19937& rng, size_t maxLen) {
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  static const uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x3F, 0x0D, 0x20, 0x10};
  switch (rng() % 7) {
    case 0: if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (rng() % 8)); break;
    case 1: if (!b.empty()) b[pick(b.size())] = interesting[rng() % sizeof interesting]; break;
    case 2: if (b.size() < maxLen) b.insert(b.begin() + pick(b.size() + 1), uint8_t(rng())); break;
    case 3: if (!b.empty()) { size_t at = pick(b.size()); b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + pick(16))); } break;
    case 4: if (!b.empty() && b.size() < maxLen) { size_t at = pick(b.size()); size_t n = std::min<size_t>(1 + pick(32), b.size() - at);
              Bytes span(b.begin() + at, b.begin() + at + n); b.insert(b.begin() + pick(b.size() + 1), span.begin(), span.end()); } break;
    case 5: { const Bytes& o = seeds[pick(seeds.size())]; if (!o.empty()) { size_t at = pick(o.size());
              b.resize(std::min(maxLen, b.size() / 2)); b.insert(b.end(), o.begin() + at, o.end()); } } break;
    default: if (!b.empty()) { size_t at = pick(b.size()); uint16_t v = uint16_t(rng()); b[at] = uint8_t(v);
               if (at + 1 < b.size()) b[at + 1] = uint8_t(v >> 8); } break;
  }
  if (b.size() > maxLen) b.resize(maxLen);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<Bytes> seeds;
  collectSeeds(argc, argv, seeds);
  for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  const long runs = envNumber("SVX_FUZZ_RUNS", 20000);
  const size_t maxLen = size_t(envNumber("SVX_FUZZ_MAXLEN", 4096));
  std::mt19937 rng(uint32_t(envNumber("SVX_FUZZ_SEED", 1)));
  for (long i = 0; i < runs; ++i) {
    Bytes b = seeds[rng() % seeds.size()];
    for (int steps = 1 + int(rng() % 8); steps > 0; --steps) mutate(b, seeds, rng, maxLen);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  std::printf("%zu seeds and %ld mutated inputs ran clean\n", seeds.size(), runs);
  return 0;
}
