// The card family table.
#include "cards/card_families.h"

#include <cctype>
#include <string>

// The procedures the rows name, each in its family's own files. Those still to come are
// declared too, so that a family's decoder or compiler lands by turning CARD_PROC_TO_COME into
// CARD_PROC in its row.
#define CARD_PROCEDURE(name) int32_t name(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
extern "C" {
CARD_PROCEDURE(Brother29F040)
CARD_PROCEDURE(ProcessBrother)
CARD_PROCEDURE(Viking29F040)
CARD_PROCEDURE(ProcessViking)
CARD_PROCEDURE(Artista29F040)
CARD_PROCEDURE(ProcessArtista)
CARD_PROCEDURE(Pfaff2140_29F040)
CARD_PROCEDURE(ProcessPfaff2140)
CARD_PROCEDURE(Pfaff7570_29F040)
CARD_PROCEDURE(ProcessPfaff7570)
CARD_PROCEDURE(Janome9000_29F040)
CARD_PROCEDURE(ProcessJanome9000DCard)
CARD_PROCEDURE(ProcessJanome9000LCard)
CARD_PROCEDURE(ProcessJanome10000Card)
CARD_PROCEDURE(XL100_29F040)
CARD_PROCEDURE(ProcessXL100Card)
CARD_PROCEDURE(XL1000_29F040)
CARD_PROCEDURE(ProcessXL1000Card)
CARD_PROCEDURE(Janome8000)
CARD_PROCEDURE(ProcessJanome8000Card)
CARD_PROCEDURE(Happy29F040)
CARD_PROCEDURE(ProcessHappyCard)
}
#undef CARD_PROCEDURE

namespace svx::cards {

// The recognition tests, each beside its family's decoder (those of families whose decoders
// are still to come in recognise_to_come.cpp).
int RecogniseViking(ByteView image);
int RecogniseArtista(ByteView image);
int RecognisePfaff2140(ByteView image);
int RecognisePfaff7570(ByteView image);
int RecogniseBrother(ByteView image);
int RecogniseJanome9000(ByteView image);
int RecogniseJanome10000(ByteView image);
int RecogniseXL100(ByteView image);
int RecogniseXL1000(ByteView image);
int RecogniseJanome8000(ByteView image);
int RecogniseHappy(ByteView image);

namespace {

// Rows in recognition order: the first family whose test takes an image reads it.
// - Viking first: its test starts from the first bytes, and a Viking card may carry another
//   family's signature further in. It takes an image only when its first design validates, so
//   a Brother image whose first bytes happen to look Viking goes on to Brother.
// - Artista and the two Pfaff CIS cards next: their headers sit at fixed offsets from byte 0.
//   Pfaff 2140 ('!' at byte 5) before Pfaff 7570, which also answers for CIS cards of a kind
//   no decoder reads.
// - Brother, Janome 9000, Janome 10000 and Singer XL look for a signature of their own.
// - Janome 8000 late: an image whose first 16 bytes are zero passes its test, so every family
//   with a real signature is asked before it.
// - Happy last, as card reading has always had it; moving a row changes which decoder an image
//   that passes two tests reaches.
const CardFamily kFamilies[] = {
    {.make = 1, .name = "Viking", .compiler = CARD_PROC(Viking29F040),
     .decoders = {CARD_PROC(ProcessViking)}, .recognise = RecogniseViking},
    {.make = 3, .name = "Artista", .compiler = CARD_PROC(Artista29F040),
     .decoders = {CARD_PROC(ProcessArtista)}, .recognise = RecogniseArtista},
    {.make = 8, .name = "Pfaff 2140", .compiler = CARD_PROC_TO_COME(Pfaff2140_29F040),
     .decoders = {CARD_PROC_TO_COME(ProcessPfaff2140)}, .recognise = RecognisePfaff2140},
    {.make = 2, .name = "Pfaff 7570", .compiler = CARD_PROC(Pfaff7570_29F040),
     .decoders = {CARD_PROC(ProcessPfaff7570)}, .recognise = RecognisePfaff7570},
    {.make = 0, .name = "Brother", .compiler = CARD_PROC(Brother29F040),
     .decoders = {CARD_PROC(ProcessBrother)}, .recognise = RecogniseBrother},
    {.make = 4, .name = "Janome 9000", .compiler = CARD_PROC(Janome9000_29F040),
     .decoders = {CARD_PROC(ProcessJanome9000DCard), CARD_PROC(ProcessJanome9000LCard)},
     .recognise = RecogniseJanome9000},
    {.make = kNoMake, .name = "Janome 10000", .decoders = {CARD_PROC(ProcessJanome10000Card)},
     .recognise = RecogniseJanome10000},
    {.make = 6, .name = "Singer XL100", .compiler = CARD_PROC_TO_COME(XL100_29F040),
     .decoders = {CARD_PROC(ProcessXL100Card)}, .recognise = RecogniseXL100},
    {.make = 7, .name = "Singer XL1000", .compiler = CARD_PROC_TO_COME(XL1000_29F040),
     .decoders = {CARD_PROC(ProcessXL1000Card)}, .recognise = RecogniseXL1000},
    {.make = 5, .name = "Janome 8000", .compiler = CARD_PROC(Janome8000),
     .decoders = {CARD_PROC(ProcessJanome8000Card)}, .recognise = RecogniseJanome8000},
    {.make = 9, .name = "Happy", .compiler = CARD_PROC(Happy29F040),
     .decoders = {CARD_PROC(ProcessHappyCard)}, .recognise = RecogniseHappy},
};

constexpr int32_t kBrotherMake = 0;

// Lower-case letters and digits of a name.
std::string nameKey(const char* name) {
  std::string key;
  for (const char* c = name; c && *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) key += char(std::tolower(static_cast<unsigned char>(*c)));
  return key;
}

const CardFamily* byMake(int32_t make) {
  for (const CardFamily& f : kFamilies)
    if (f.make == make && make != kNoMake) return &f;
  return nullptr;
}

}  // namespace

std::span<const CardFamily> CardFamilies() { return kFamilies; }

const CardFamily* FindCardFamily(int32_t make) {
  const CardFamily* f = byMake(make);
  return f ? f : byMake(kBrotherMake);
}

const CardFamily* FindCardFamilyByName(const char* name) {
  const std::string key = nameKey(name);
  for (const CardFamily& f : kFamilies)
    if (!key.empty() && nameKey(f.name) == key) return &f;
  return nullptr;
}

CardRecognition RecogniseFamily(ByteView image) {
  for (const CardFamily& f : kFamilies) {
    const int d = f.recognise(image);
    if (d == kNotThisFamily) continue;
    CardRecognition r{.family = &f};
    if (d >= 0 && size_t(d) < kMaxDecoders && f.decoders[d].command) r.decoder = &f.decoders[d];
    return r;
  }
  return {};
}

}  // namespace svx::cards
