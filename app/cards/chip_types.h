// The chip types of the cards, as data: what a card of each "Type" holds, how the box erases,
// writes and reads it, and which compiler lays out its image. The chip type ("Type") says what
// the card is made of; the machine family ("Make", card_families.h) says whose designs are on
// it. Card identification names the type; writing, erasing, reading, the dump checks and the
// compilers all look it up here, so a new chip is one row.
#pragma once

#include <climits>
#include <cstdint>
#include <span>

namespace svx::cards {

constexpr uint32_t kMaskBytes = 0x80000;  // the lower 512 KB of a card that keeps them in "mask.crd"
constexpr int32_t kAnyMake = -1;

// Erase commands ("\r" included). bb: the alternate set that cards identified through "id4" or
// "id6" need; then: sent after the erase when designs are written (not for a dump).
struct ChipErase {
  const char* plain = nullptr;
  const char* bb = nullptr;
  const char* then = nullptr;
};

// Write commands of the half-block lines. dump: the command for writing a dump file when it
// differs; dump16: a dump on a 16-bit bus without "bb"; mirror: the command of the second copy
// at 0x080000 that a Viking card carries (null: the chip holds no second copy).
struct ChipWrite {
  const char* plain = nullptr;  // null: the box cannot write this type
  const char* bb = nullptr;
  const char* dump = nullptr;
  const char* dump16 = nullptr;
  const char* mirror = nullptr;
  const char* mirrorBb = nullptr;
};

// When the box can write a card of the type: always; for the machine families whose bit is in
// makes; from a box firmware number on; or, with unlessMaker, for every chip whose name
// ("CardType") does not start with that maker.
constexpr int32_t kNoFirmware = INT32_MAX;
struct ChipWritable {
  bool always = false;
  uint32_t makes = 0;                 // bit 1 << "Make"
  int32_t firmware = kNoFirmware;
  const char* unlessMaker = nullptr;
};

struct ChipType {
  const char* name;          // "Type" (compared without regard to case)
  uint32_t capacity;         // bytes the card holds above its mask area
  bool mask = false;         // the lower 512 KB come from "mask.crd"; its own bytes lie above them
  ChipErase erase = {};
  ChipWrite write = {};
  uint32_t firstRegion = 0;  // write rows start at this 64 KB region (8 above a mask area)
  uint32_t dumpLimit = 0;    // largest dump file taken for it (0: none given)
  bool zeroBeforeErase = false;  // its upper half is programmed to zero before an erase
  const char* compiler = nullptr;  // the compile procedure ("=Name"); null: none
  uint32_t imageBytes = 0;   // size of the image that compiler lays out
  bool sized = false;        // the size report measures designs for it
  int32_t onlyMake = kAnyMake;  // the one machine family whose designs it takes, or any
  ChipWritable writable = {};   // never, unless the row says when
};

// Every chip type and size class, in no particular order.
std::span<const ChipType> ChipTypes();
// The row of a "Type" (any case), or null.
const ChipType* FindChipType(const char* name);
// The row of a "Type", or the row that stands for every type not in the table (read whole as a
// 1 MB card, written, erased and compiled by nothing).
const ChipType& ChipTypeOrOther(const char* name);

// Reading: the 64 KB regions read (first to last) and the image buffer they fill. A mask area
// is read from the card too when "mask.crd" is not there yet.
uint32_t ReadBytes(const ChipType& chip);
void ReadRegionRange(const ChipType& chip, bool maskPresent, uint32_t* first, uint32_t* last);

// Size of the image compiler lays out for a "Type": the row's when that compiler serves the
// type, else otherwise (the compiler's own size for chips it does not name).
uint32_t CompiledImageBytes(const char* type, const char* compiler, uint32_t otherwise);

// True when the box (firmware number, -1 when unknown) can write a card of the chip for the
// machine family make; cardType is the chip's name as identification gave it.
bool ChipWritableBy(const ChipType& chip, int32_t make, int32_t firmware, const char* cardType);

// The erase command of a chip (null: it needs none).
inline const char* EraseCommandOf(const ChipType& chip, bool bb) {
  return bb && chip.erase.bb ? chip.erase.bb : chip.erase.plain;
}

// A dump for a chip that holds a mirrored copy is read into a buffer of the whole chip.
inline bool DumpFillsChip(const ChipType& chip) { return chip.write.mirror != nullptr; }

}  // namespace svx::cards
