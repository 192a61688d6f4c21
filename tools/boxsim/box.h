// The box's command interpreter: one command line in, the answer bytes out (with the pauses
// between bursts). The pty loop and the tests drive it the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "card.h"
#include "chips.h"
#include "faults.h"

namespace boxsim {

struct BoxConfig {
  std::string chip = "29F040";  // chip name, family, code or "unknown" (see findChip)
  bool alternate = false;       // the chip answers the alternate id command (id4, id6)
  uint32_t size = 0;            // chip size override in bytes (0: the family's)
  int revision = 2;
  int bits = 8;
  bool card = true;
  std::string detect = "Present";  // detection lines, '|' between lines
  std::string version = "Stevanox CardBox 7.02";
  uint16_t serial = 0x1234;
  uint8_t sector0 = 0;     // status byte reported after the device code
  uint32_t speed = 57600;  // the rate the box talks at; 0: any rate
  std::string imagePath, savePath, pathFile, logPath;
  uint64_t seed = 1;
  FaultRates faults;
  uint32_t eraseMs = 0;       // time every erase takes
  bool failErase = false;     // every erase answers "Erase failed" and leaves the card as it is
  // A line without a box: silent reads everything and never answers; garbage also streams
  // characters without end (never the prompt "?").
  bool silent = false;
  bool garbage = false;
  uint32_t slowEraseMs = 3000; // extra time of an erase hit by the "slow" fault
  uint32_t burstPauseMs = 20;  // pause between the bursts of a split answer
};

// One piece of an answer: wait delayMs, then send bytes.
struct Burst {
  uint32_t delayMs = 0;
  std::string bytes;
};

struct Answer {
  std::vector<Burst> bursts;  // empty: the box stays silent
  bool quit = false;          // "exit": save and end
  std::string bytes() const;  // all bursts joined
};

struct Counters {
  uint64_t commands = 0, silentWrongSpeed = 0, unknown = 0, badArguments = 0;
  uint64_t blocksRead = 0, halfBlocksWritten = 0, writesRejected = 0, erases = 0, erasesFailed = 0;
  uint64_t split = 0, garbled = 0, dropped = 0, slowed = 0;
  std::map<std::string, uint64_t> perCommand;
};

struct Box {
  BoxConfig config;
  const ChipRow* chip = nullptr;  // null: no id command reports the chip
  const ChipFamily* family = nullptr;
  Card card;
  std::string led = "off";
  bool sdpOff = false;
  Rng rng;
  Counters counters;
  FILE* log = nullptr;  // not owned
};

// Sets the box up from its configuration (chip, card, image file). False with err on a bad
// configuration or an image that cannot be loaded.
bool boxInit(Box* box, const BoxConfig& config, std::string* err);

// Serves one command line (without its carriage return) arriving while the line runs at
// lineSpeed bits per second.
Answer boxServe(Box* box, const std::string& line, uint32_t lineSpeed);

// Writes the counters to the log (when there is one).
void boxLogSummary(const Box& box);

// Command-line options -> configuration. False with err on a bad option; help set for --help.
bool parseOptions(int argc, char** argv, BoxConfig* config, bool* help, std::string* err);
const char* usageText();

}  // namespace boxsim
