// The memory card in the simulated box: its bytes as the box addresses them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chips.h"

namespace boxsim {

// Card address space: [0, base) is an area that can only be read (present on 28F010 and
// 28F004 cards), [base, base + size) is the chip. Addresses above the end wrap around inside
// the chip, as a chip with fewer address lines than the box drives mirrors its content.
struct Card {
  std::vector<uint8_t> bytes;  // base + size bytes
  uint32_t base = 0;
  uint32_t size = 0;
  bool flash = true;     // programming clears bits (new = old & data)
  bool present = true;   // no card: reads give 0xFF, writes and erases do nothing
};

// Sets up an erased card of the family (size overrides the chip size when not 0).
void cardInit(Card* card, const ChipFamily& family, uint32_t size, bool present);

// Maps a card address to the index of the byte that answers it.
size_t cardIndex(const Card& card, uint32_t address);

uint8_t cardRead(const Card& card, uint32_t address);
void cardReadBlock(const Card& card, uint32_t address, uint8_t* out, size_t count);

// Programs bytes from address on; bytes below the chip are not changed. Returns the number of
// bytes that landed in the chip.
size_t cardWrite(Card* card, uint32_t address, const uint8_t* data, size_t count);

// Erases the chip (every byte 0xFF); the read-only area stays.
void cardErase(Card* card);

// Loads an image file into the card from address 0; a shorter file leaves the rest erased.
bool cardLoad(Card* card, const std::string& path, std::string* err);

// Saves the whole card space; the file is replaced only once it is complete.
bool cardSave(const Card& card, const std::string& path, std::string* err);

}  // namespace boxsim
