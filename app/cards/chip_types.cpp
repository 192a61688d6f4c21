// The chip type table.
#include "cards/chip_types.h"

#include <strings.h>

#include <cstring>

namespace svx::cards {
namespace {

constexpr uint32_t K = 1024;
constexpr uint32_t kRegion = 0x10000;
constexpr const char* kCompile29F040 = "=Compile29F040";
constexpr const char* kCompile28F010 = "=Compile28F010";
// The 29F040-class compile lays out 1 MB for every chip but the three it names smaller.
constexpr uint32_t kBrotherImage = 1024 * K;
constexpr int32_t kMakeJanome8000 = 5;
constexpr uint32_t make(int32_t m) { return 1u << m; }
constexpr ChipWritable kAlways = {.always = true};
// The page-programmed chips, static memory and Scan 'n Sew cards need the box's newer firmware.
constexpr ChipWritable kNewerBox = {.firmware = 7};

const ChipType kChips[] = {
    {.name = "29F040", .capacity = 512 * K,
     .erase = {.plain = "erase40\r", .bb = "xrase40\r"}, .write = {.plain = "ws40", .bb = "xs40"},
     .dumpLimit = 512 * K, .compiler = kCompile29F040, .imageBytes = 512 * K, .sized = true, .writable = kAlways},
    {.name = "29F080", .capacity = 1024 * K,
     .erase = {.plain = "erase40\r", .bb = "xrase40\r"},
     .write = {.plain = "ws40", .bb = "xs40", .mirror = "ws40", .mirrorBb = "xs40"},
     .compiler = kCompile29F040, .imageBytes = kBrotherImage, .sized = true,
     .writable = {.firmware = 3, .unlessMaker = "Atmel"}},
    {.name = "29F016", .capacity = 2048 * K, .erase = {.plain = "erase40\r"}, .write = {.plain = "ws40"},
     .compiler = kCompile29F040, .imageBytes = kBrotherImage, .sized = true,
     .writable = {.makes = make(2) | make(3) | make(8) | make(9)}},
    {.name = "29F032", .capacity = 4096 * K, .erase = {.plain = "erase40\r"}, .write = {.plain = "ws40"},
     .compiler = kCompile29F040, .imageBytes = kBrotherImage, .sized = true, .writable = {.makes = make(8)}},
    // The 16-bit chips: a dump on a 16-bit bus goes through the box's word-wide write.
    {.name = "29F400", .capacity = 512 * K,
     .erase = {.plain = "erase4h\r", .bb = "xrase4h\r"}, .write = {.plain = "ws4h", .bb = "xs4h", .dump16 = "ls4h"},
     .dumpLimit = 512 * K, .compiler = kCompile29F040, .imageBytes = 512 * K, .sized = true, .writable = kAlways},
    {.name = "29F800", .capacity = 1024 * K,
     .erase = {.plain = "erase4h\r", .bb = "xrase4h\r"},
     .write = {.plain = "ws4h", .bb = "xs4h", .dump16 = "ls4h", .mirror = "ws4h", .mirrorBb = "xs4h"},
     .compiler = kCompile29F040, .imageBytes = kBrotherImage, .sized = true, .writable = kAlways},
    {.name = "28F008", .capacity = 1024 * K, .erase = {.plain = "erase08\r"},
     .write = {.plain = "ws08", .mirror = "ws08"}, .compiler = kCompile29F040, .imageBytes = kBrotherImage,
     .sized = true, .writable = kAlways},
    {.name = "28F020", .capacity = 256 * K, .erase = {.plain = "erase10\r"}, .write = {.plain = "ws10"},
     .dumpLimit = 256 * K, .zeroBeforeErase = true, .compiler = kCompile29F040, .imageBytes = 256 * K,
     .sized = true, .writable = kAlways},
    // The small Brother cards keep their lower 512 KB (menus the machine reads) in "mask.crd";
    // their own bytes start at region 8.
    {.name = "28F010", .capacity = 128 * K, .mask = true, .erase = {.plain = "erase10\r"},
     .write = {.plain = "ws10"}, .firstRegion = 8, .dumpLimit = kMaskBytes + 128 * K, .compiler = kCompile28F010,
     .imageBytes = 128 * K, .sized = true, .writable = {.makes = make(0)}},
    {.name = "28F004", .capacity = 512 * K, .mask = true, .erase = {.plain = "erase04\r"},
     .write = {.plain = "ws08"}, .firstRegion = 8, .dumpLimit = kMaskBytes + 512 * K, .compiler = kCompile28F010,
     .imageBytes = 512 * K, .sized = true, .writable = {.firmware = 5}},
    // The page-programmed chips: their data protection is switched off after the erase, but
    // not for a dump, which is written as it was read.
    {.name = "29C010", .capacity = 128 * K, .erase = {.plain = "erasecx\r", .then = "sdp off\r"},
     .write = {.plain = "wsc1", .dump = "wsc1"}, .compiler = kCompile29F040, .imageBytes = kBrotherImage,
     .sized = true, .writable = kNewerBox},
    {.name = "29C020", .capacity = 256 * K, .erase = {.plain = "erasecx\r", .then = "sdp off\r"},
     .write = {.plain = "wsc4", .dump = "wsc1"}, .compiler = kCompile29F040, .imageBytes = kBrotherImage,
     .sized = true, .writable = kNewerBox},
    {.name = "29C040", .capacity = 512 * K, .erase = {.plain = "erasecx\r", .then = "sdp off\r"},
     .write = {.plain = "wsc4", .dump = "wsc4"}, .compiler = kCompile29F040, .imageBytes = kBrotherImage,
     .sized = true, .writable = kNewerBox},
    // Static memory needs no erase.
    {.name = "sram", .capacity = 512 * K, .write = {.plain = "wssd"}, .compiler = kCompile29F040,
     .imageBytes = kBrotherImage, .writable = kNewerBox},
    {.name = "SnS1", .capacity = 128 * K, .write = {.plain = "wssd"}, .compiler = "=JanomeSnS1",
     .onlyMake = kMakeJanome8000, .writable = kNewerBox},
    // Size classes of cards whose chip did not answer: read, never written.
    {.name = "512 K", .capacity = 512 * K},
    {.name = "256 K", .capacity = 256 * K},
    {.name = "128 K", .capacity = 128 * K},
};

// Any other type is read as a 1 MB card.
constexpr ChipType kOther = {.name = "", .capacity = 1024 * K};

}  // namespace

std::span<const ChipType> ChipTypes() { return kChips; }

const ChipType* FindChipType(const char* name) {
  if (!name) return nullptr;
  for (const ChipType& c : kChips)
    if (strcasecmp(c.name, name) == 0) return &c;
  return nullptr;
}

const ChipType& ChipTypeOrOther(const char* name) {
  const ChipType* c = FindChipType(name);
  return c ? *c : kOther;
}

uint32_t ReadBytes(const ChipType& chip) { return chip.capacity + (chip.mask ? kMaskBytes : 0); }

void ReadRegionRange(const ChipType& chip, bool maskPresent, uint32_t* first, uint32_t* last) {
  *first = chip.mask && maskPresent ? kMaskBytes / kRegion : 0;
  *last = ReadBytes(chip) / kRegion - 1;
}

bool ChipWritableBy(const ChipType& chip, int32_t make, int32_t firmware, const char* cardType) {
  const ChipWritable& w = chip.writable;
  if (w.always || firmware >= w.firmware) return true;
  if (make >= 0 && make < 32 && (w.makes >> make & 1)) return true;
  return w.unlessMaker && strncasecmp(cardType ? cardType : "", w.unlessMaker, strlen(w.unlessMaker)) != 0;
}

uint32_t CompiledImageBytes(const char* type, const char* compiler, uint32_t otherwise) {
  const ChipType* c = FindChipType(type);
  return c && c->compiler && strcasecmp(c->compiler, compiler) == 0 ? c->imageBytes : otherwise;
}

}  // namespace svx::cards
