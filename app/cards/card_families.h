// The one table of card families, keyed by the machine family number ("Make"): compiler
// procedure, decoder procedures, recognition test and the chips accepted. The compile
// dispatch and the card analysis read it; no other code repeats these lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/bytes.h"

namespace svx::cards {

// A recognition test over a card image read back from the box; it chooses one of the
// family's decoders (index into decoders), or -1 when the image is not of the family.
using CardRecogniser = int (*)(ByteView image);

struct CardFamily {
  int32_t make;                 // "Make"
  const char* name;
  const char* compiler;         // procedure command, "=Name"
  bool compilerBuilt;           // false while the family's compiler is not in this program
  const char* decoders[2];      // decoder procedure commands; unused entries null
  CardRecogniser recognise;     // null when the family has no decoder of its own here
  const char* chips[12];        // "Type" values the compiler accepts; null-terminated
};

// The table, in "Make" order; the row of an unknown "Make" is the Brother row.
const CardFamily* CardFamilyTable();
size_t CardFamilyCount();
const CardFamily* FindCardFamily(int32_t make);
// The family of a name ("Brother", "janome9000": case and blanks do not count), or null.
const CardFamily* FindCardFamilyByName(const char* name);

// The Brother 29F040-class test: "brother_sewing" (any case) at 256, 368, 192 or 320.
int RecogniseBrother(ByteView image);

}  // namespace svx::cards
