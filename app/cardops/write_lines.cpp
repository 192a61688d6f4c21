// Write rows and write lines: how a card image becomes the hexadecimal lines the box takes.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "cardops/cardops.h"
#include "cards/chip_types.h"

namespace svx::cardops {
namespace {

// Offsets in a write row text "ws40 03 00 80\r": region, block, half.
constexpr size_t kRowRegion = 5, kRowBlock = 8, kRowHalf = 11, kRowMinLength = 13;

// Reads the two hex digits at `at`, in either case, as one byte. It fails when fewer than two
// characters remain or either one is not a hex digit. For example, "3f" gives 3*16+15 = 63.
bool hexByte(const std::string& t, size_t at, uint32_t* v) {
  if (at + 2 > t.size()) return false;
  uint32_t r = 0;
  for (size_t i = at; i < at + 2; ++i) {
    char c = t[i];
    // A non-digit maps to 16 so that the check below rejects it.
    uint32_t d = c >= '0' && c <= '9' ? uint32_t(c - '0')
                 : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                        : 16;
    if (d > 15) return false;
    r = r * 16 + d;
  }
  *v = r;
  return true;
}

// The only `make` value for which a mirror write is planned.
constexpr int32_t kMakeViking = 1;

}  // namespace

// Fails for an unknown chip type or one without a plain write command. The write command is picked
// in three steps and each later step wins: the bb variant if asked for and present, then the dump
// command, then dump16 for a 16-bit dump that is not bb.
bool WritePlanFor(const std::string& type, bool bb, bool sixteenBit, bool dump, int32_t make, WritePlan* plan) {
  const cards::ChipType* chip = cards::FindChipType(type.c_str());
  if (!chip || !chip->write.plain) return false;
  const cards::ChipWrite& w = chip->write;
  std::vector<std::string> erase;
  if (const char* e = cards::EraseCommandOf(*chip, bb)) erase.push_back(e);
  // The follow-up erase command is left out of dumps.
  if (chip->erase.then && !dump) erase.push_back(chip->erase.then);
  const char* write = bb && w.bb ? w.bb : w.plain;
  if (dump && w.dump) write = w.dump;
  if (dump && !bb && sixteenBit && w.dump16) write = w.dump16;
  // A chip that takes the designs of one machine family only gets no write rows for another.
  const bool takesMake = dump || chip->onlyMake == cards::kAnyMake || chip->onlyMake == make;
  // Empty unless the make is kMakeViking and the chip has a mirror command; the bb mirror is used
  // only when both bb and mirrorBb are set.
  const char* mirror = make == kMakeViking && w.mirror ? (bb && w.mirrorBb ? w.mirrorBb : w.mirror) : "";
  *plan = WritePlan{.erase = std::move(erase),
                    .write = takesMake ? write : "",
                    .mirrorWrite = mirror,
                    .firstRegion = chip->firstRegion,
                    .compiler = chip->compiler};
  return true;
}

// Each whole region from firstRegion on gives two rows, halves 00 and 80, each with count 256. A
// trailing partial region gives two rows with count (n / kBlockSize) % 256 + 1, so n / kBlockSize
// = 515 gives "4".
void AppendImageRows(std::vector<CmdRow>* rows, const std::string& command, uint32_t firstRegion,
                     uint32_t regionBase, uint32_t n) {
  char text[32];
  auto pair = [&](uint32_t region, const std::string& count) {
    for (const char* half : {"00", "80"}) {
      // The region byte wraps at 256. The block field stays 00 here, because BuildWriteLine fills
      // it per line. snprintf cuts a command that would overflow the 32-byte text.
      std::snprintf(text, sizeof text, "%s %02x 00 %s\r", command.c_str(), (regionBase + region) & 0xFF, half);
      rows->push_back({text, count});
    }
  };
  const uint32_t whole = n / kRegionSize;
  for (uint32_t i = firstRegion; i < whole; ++i) pair(i, "256");
  // A partial region lying before firstRegion gets no rows.
  if (n % kRegionSize != 0 && whole >= firstRegion) pair(whole, std::to_string((n / kBlockSize) % 256 + 1));
}

bool IsWriteRow(const std::string& t) {
  return strncasecmp(t.c_str(), "ws", 2) == 0 || strncasecmp(t.c_str(), "xs", 2) == 0 ||
         strncasecmp(t.c_str(), "ls", 2) == 0;
}

bool IsEraseRow(const std::string& t) {
  return strncasecmp(t.c_str(), "erase", 5) == 0 || strncasecmp(t.c_str(), "xrase", 5) == 0;
}

// Only the region and half come from the row text; the caller supplies the block. For example,
// "ws40 03 00 80\r" with block 5 gives 0x030580. Fails for rows shorter than 13 characters or with
// bad hex.
bool WriteRowAddress(const std::string& rowText, uint32_t block, uint32_t* address) {
  uint32_t region = 0, half = 0;
  if (rowText.size() < kRowMinLength || !hexByte(rowText, kRowRegion, &region) || !hexByte(rowText, kRowHalf, &half))
    return false;
  *address = region << 16 | (block & 0xFF) << 8 | half;
  return true;
}

// Reads each byte with 0xFF as the fallback value passed to at.
bool HalfBlockBlank(ByteView image, uint32_t address) {
  for (uint32_t i = 0; i < kHalfBlock; ++i)
    if (image.at(size_t(address) + i, 0xFF) != 0xFF) return false;
  return true;
}

// Keeps the row's text through the half field and rewrites the block digits in lowercase hex. It
// then appends " xx" for each of the kHalfBlock image bytes and a closing \r. Fails unless the
// whole half-block lies in the image.
bool BuildWriteLine(const std::string& rowText, uint32_t block, ByteView image, std::string* line) {
  uint32_t address = 0;
  if (!WriteRowAddress(rowText, block, &address) || !image.has(address, kHalfBlock)) return false;
  static const char kDigits[] = "0123456789abcdef";
  std::string out = rowText.substr(0, kRowHalf + 2);
  // Only the low byte of block is written, which matches the 0xFF mask in WriteRowAddress.
  out[kRowBlock] = kDigits[(block >> 4) & 0xF];
  out[kRowBlock + 1] = kDigits[block & 0xF];
  out.reserve(out.size() + kHalfBlock * 3 + 1);
  for (uint32_t i = 0; i < kHalfBlock; ++i) {
    uint8_t b = image.data[address + i];
    out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  out.push_back('\r');
  *line = std::move(out);
  return true;
}

// `*counter` counts the lines of the row still left after this one, so the first block is repeat -
// counter - 1; for example, repeat 256 with counter 255 gives block 0. Blank half-blocks are
// passed over while lines remain, but the row's last line is sent even when blank.
uint32_t SkipBlankHalfBlocks(const std::string& rowText, uint32_t repeat, uint32_t* counter, ByteView image) {
  uint32_t block = repeat - *counter - 1;
  uint32_t address = 0;
  while (*counter > 0 && WriteRowAddress(rowText, block, &address) && HalfBlockBlank(image, address)) {
    --*counter;
    ++block;
  }
  return block;
}

uint32_t DumpLimit(const std::string& type) { return cards::ChipTypeOrOther(type.c_str()).dumpLimit; }

}  // namespace svx::cardops
