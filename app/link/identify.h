// Card identification: the processing of each answer of the identification table, the chip
// lookup, the walk of a card information structure and the two checks that decide whether a
// card can be written. Everything works on the dialog's data collection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quib.h"
#include "quib_cpp.h"

namespace svx::link {

// The identification table, in the order it is sent.
std::vector<std::string> IdentifyTable();

// What processing an answer asks of the runner besides the items it set.
struct IdentifyOutcome {
  bool notIdentifiable = false;  // detection says no chip command can identify this card
  bool damaged = false;          // the answer was too short or not hexadecimal where it must be
};

// Removes every item an identification may set, so that nothing of an earlier card survives.
void IdentifyClearItems(HQUIB data);

// Processes one answer (its bytes from the first character of the echo; anything from the
// first "?" on is ignored) by every rule that applies.
void IdentifyAnswer(HQUIB data, const char* answer, size_t length, IdentifyOutcome* out);

// Deletes leading chip command rows of the command table once "Type" is known.
void IdentifySkipChipRows(HQUIB data);

// Looks the code answered to an id command up in one chip list. afterEcho: the answer text
// after the three-character echo. 1 when found (items "CardType", "Type", "CardID", "Sector0"
// set), 0 when not, -1 when the answer is too short or not hexadecimal (items untouched).
int32_t CardLookup(HQUIB data, const char* afterEcho, size_t length, int list);

// 1 when the box can write the identified card, else 0.
int32_t CardWritable(HQUIB data);
// 1 when "CardDetect" fits the machine family in "Make", else 0.
int32_t CardMatchesFamily(HQUIB data);

// The firmware number of the box from "ModuleVersion"; -1 when it has none.
int32_t BoxFirmwareNumber(HQUIB data);

// ---- Helpers shared with the command procedures ----
// Reads count hexadecimal digits (either case); false when one is not hexadecimal.
bool HexValue(const char* p, size_t count, uint32_t* value);
// Decodes 16 lines of 32 hexadecimal digits, each followed by two separator characters, from
// text[start]; false (out untouched) when the text is short or a digit is not hexadecimal.
bool DecodeHexBlock(const char* text, size_t length, size_t start, uint8_t out[256]);
// Walks a card information structure in a 256-byte block: "CopyRight" and "Version".
void WalkCardInfoStructure(HQUIB data, const uint8_t block[256]);
// Recognises what block 0 holds and sets "Project", "Version", "Date", "CopyRight" or
// "Copyright".
void RecogniseBlock0(HQUIB data, const uint8_t block[256]);
void RemoveItem(HQUIB h, const char* tag);

}  // namespace svx::link
