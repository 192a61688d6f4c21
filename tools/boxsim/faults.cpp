// Fault rates and the deterministic generator behind them.
#include "faults.h"

#include <cstdlib>

namespace boxsim {

// Items are split at commas and empty items are skipped, so ",," and a trailing comma are
// harmless. A name can be followed by '=' or ':'. For example, "drop,slow:0.5" sets drop to 1 and
// slow to 0.5. Rates not named keep their values, and a repeated name takes its last rate. On
// error, the items parsed before it stay stored.
bool parseFaults(const std::string& text, FaultRates* rates, std::string* err) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) continue;
    std::string name = item;
    double rate = 1.0;
    size_t eq = item.find_first_of("=:");
    if (eq != std::string::npos) {
      name = item.substr(0, eq);
      std::string value = item.substr(eq + 1);
      char* end = nullptr;
      rate = std::strtod(value.c_str(), &end);
      // The value is rejected if it is empty, has text after the number, or lies outside [0, 1].
      // NaN also fails, because both of its comparisons are false.
      if (value.empty() || *end || !(rate >= 0 && rate <= 1)) {
        *err = "fault rate must be a number from 0 to 1: " + item;
        return false;
      }
    }
    double* slot = name == "split"    ? &rates->split
                   : name == "garble" ? &rates->garble
                   : name == "drop"   ? &rates->drop
                   : name == "slow"   ? &rates->slow
                                      : nullptr;
    if (!slot) {
      *err = "unknown fault '" + name + "' (split, garble, drop, slow)";
      return false;
    }
    *slot = rate;
  }
  return true;
}

void rngSeed(Rng* rng, uint64_t seed) { rng->state = seed; }

// Each call advances the state by a fixed step and mixes the new value. The result depends only on
// the state, so the same seed replays the same sequence.
uint64_t rngNext(Rng* rng) {
  uint64_t z = (rng->state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits are scaled by 1/2^53, so the result is in [0, 1) and never reaches 1.
double rngUnit(Rng* rng) { return double(rngNext(rng) >> 11) * (1.0 / 9007199254740992.0); }

uint32_t rngBelow(Rng* rng, uint32_t n) { return uint32_t(rngNext(rng) % n); }

// A rate of 0 is never true, and a rate of 1 is always true because rngUnit is always below 1.
bool rngChance(Rng* rng, double rate) { return rngUnit(rng) < rate; }

}  // namespace boxsim
