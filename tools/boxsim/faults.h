// Seeded fault injection: which answers go wrong, and how, decided by a deterministic
// generator so that a seed replays the same run.
#pragma once

#include <cstdint>
#include <string>

namespace boxsim {

struct FaultRates {
  double split = 0;   // answer written in several bursts with small pauses
  double garble = 0;  // one character of the echo changed
  double drop = 0;    // the command is carried out but no answer is sent
  double slow = 0;    // an erase takes the slow-erase delay longer
};

// Parses "split=0.5,garble=0.1,drop=0.05,slow=1" (a name without a rate means 1).
bool parseFaults(const std::string& text, FaultRates* rates, std::string* err);

// splitmix64: the same sequence on every platform and compiler.
struct Rng {
  uint64_t state = 0;
};
void rngSeed(Rng* rng, uint64_t seed);
uint64_t rngNext(Rng* rng);
double rngUnit(Rng* rng);                // [0, 1)
uint32_t rngBelow(Rng* rng, uint32_t n); // [0, n), n > 0
// True with the given probability; always draws once, so the sequence does not depend on rates.
bool rngChance(Rng* rng, double rate);

}  // namespace boxsim
