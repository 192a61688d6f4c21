// The card-data record that card reading hands to the decoders: "_carddata_" holds a token of
// the live-buffer table whose buffer is this record. Decoders use only the image and its
// length.
#pragma once

#include <cstdint>

namespace svx::cards {

struct CardDataRecord {
  char* command = nullptr;     // private copy of the read command last sent
  uint32_t repeat = 0;         // reads left in the current row
  uint32_t blankCount = 0;     // consecutive blocks read that were all 0xFF
  uint8_t* image = nullptr;    // the card image
  uint32_t imageLength = 0;    // bytes stored so far
  uint32_t cancel = 0;         // set by "_Cancel_"
  uint32_t family = 0;         // 0 none, 1 CIS, 2 Artista, 3 Janome data, 4 Singer
  char endAddress[10] = "ff ff ff";
};

// The record of a "_carddata_" token, or null when the token is not a live record.
CardDataRecord* CardDataFromToken(int32_t token);

}  // namespace svx::cards
