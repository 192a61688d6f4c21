// The flash chip table of card identification: one list per identification command, each row
// a maker-and-device code, the chip name and its chip type ("Type"). What a card of each type
// holds and how it is written and read is in the chip type table (cards/chip_types.h); every
// type named here has a row there.
#pragma once

#include <cstdint>

namespace svx::link {

enum ChipList : int { kListId0 = 0, kListId1, kListId24, kListId3, kListId56, kChipListCount };

struct ChipRow {
  uint16_t code;     // maker in the high byte, device in the low byte
  const char* name;  // written to "CardType"
  const char* type;  // the chip type, written to "Type"
};

// The rows of one list, in search order; count in *count.
const ChipRow* ChipRows(int list, int* count);
// The first row of the list with this code, or null.
const ChipRow* ChipFind(int list, uint16_t code);
// The list that answers an identification command ("id0".."id6", any case), or -1.
int ChipListOfCommand(const char* command);

}  // namespace svx::link
