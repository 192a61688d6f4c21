// The chips a simulated card can carry: the identification table of the box (which command
// reports which maker/device code) and, per chip family, its size and the commands that
// erase and program it.
#pragma once

#include <cstdint>
#include <string>

namespace boxsim {

// Bit n stands for the identification command "id<n>".
constexpr uint8_t idBit(int n) { return uint8_t(1u << n); }

struct ChipRow {
  uint8_t commands;  // the id commands whose list holds this row
  uint16_t code;     // maker in the high byte, device in the low byte
  const char* name;  // as the client shows it ("AMD Am29F040B")
  const char* family;
};

struct ChipFamily {
  const char* family;
  uint32_t size;          // bytes of the chip
  uint32_t base;          // card address of the chip's first byte (a read-only area lies below)
  const char* erase;      // erase command, "" when the chip has none
  const char* eraseAlt;   // erase command of the alternate command set
  const char* writes;     // accepted write commands, blank separated
  const char* writesAlt;  // the same with the alternate command set
  bool flash;             // programming clears bits; false: written bytes replace old ones
};

const ChipRow* chipRows(size_t* count);
const ChipFamily* chipFamilies(size_t* count);

// The family record for a name (without regard to case), or null.
const ChipFamily* findFamily(const std::string& family);

// Picks a chip by name ("AMD Am29F040B" or "Am29F040B"), family ("29F040": its first row),
// or code ("01A4"), optionally narrowed with "/FAMILY" ("1F21/29F800"). Null when nothing fits.
// "unknown" is no row: a chip that no id command reports.
const ChipRow* findChip(const std::string& what);

// The id command that reports the row: the first of its lists, or the second (the alternate
// command set, e.g. id4 instead of id2) when alternate is set and the row has two.
int reportingCommand(const ChipRow& row, bool alternate);

}  // namespace boxsim
