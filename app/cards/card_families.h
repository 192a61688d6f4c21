// The one table of machine families ("Make"): the compiler procedure, the decoder procedures
// and the recognition test of each. The compile dispatch, the card analysis and svxcard read
// it; no other code repeats these lists. Which chip types a card may be is the business of
// chip_types.h.
//
// A family arrives as its own files (<family>_image.h, <family>_layout.cpp,
// <family>_decode.cpp with its Recognise<Family> test, <family>_procs.cpp) plus its row in
// card_families.cpp: the row names the procedures with CARD_PROC once they are built, with
// CARD_PROC_TO_COME while they are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "design/byteio.h"
#include "quib.h"

namespace svx::cards {

// The procedure form every compiler and decoder has (owner, argc, argv, input, data).
using CardProcedure = int32_t (*)(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

// A procedure named by a row: the command it is run by and the function itself, or null while
// the procedure is not part of this program.
struct CardProcedureRef {
  const char* command = nullptr;  // "=Name"
  CardProcedure function = nullptr;
};
#define CARD_PROC(name) (::svx::cards::CardProcedureRef{"=" #name, &name})
// The name must still be a declared procedure, so that the row cannot misspell it.
#define CARD_PROC_TO_COME(name) (::svx::cards::CardProcedureRef{"=" #name, static_cast<decltype(&name)>(nullptr)})

// The one rule for what this program holds: a procedure is built when its row has the function.
inline bool Built(const CardProcedureRef& p) { return p.command && p.function; }

// A recognition test over a card image read back from the box: the index of the family's
// decoder that reads it, kNotThisFamily, or kKindNotRead for an image that is plainly of the
// family but of a kind none of its decoders reads (card analysis then answers 2).
constexpr int kNotThisFamily = -1;
constexpr int kKindNotRead = -2;
using CardRecogniser = int (*)(ByteView image);

constexpr int32_t kNoMake = -1;  // a family whose cards are read here but never written
constexpr size_t kMaxDecoders = 2;

struct CardFamily {
  int32_t make = kNoMake;           // "Make"
  const char* name = nullptr;       // as svxcard takes it ("Janome 9000": case and blanks do not count)
  CardProcedureRef compiler = {};   // the 29F040-class compiler; empty for kNoMake
  CardProcedureRef decoders[kMaxDecoders] = {};
  CardRecogniser recognise = nullptr;
};

// The table in recognition order (card_families.cpp says why that order).
std::span<const CardFamily> CardFamilies();
// The family of a "Make"; every value without a row of its own is Brother's.
const CardFamily* FindCardFamily(int32_t make);
// The family of a name ("Brother", "janome9000": case and blanks do not count), or null.
const CardFamily* FindCardFamilyByName(const char* name);

// What the recognition of an image chose: a family and one of its decoders, or none.
struct CardRecognition {
  const CardFamily* family = nullptr;
  const CardProcedureRef* decoder = nullptr;  // null: no decoder reads the image
};
// The first family whose test takes the image.
CardRecognition RecogniseFamily(ByteView image);

}  // namespace svx::cards
