// Read rows and read answers: the regions a chip type is read in and how each block answer
// becomes image bytes.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cardops/cardops.h"
#include "cards/chip_types.h"
#include "link/identify.h"
#include "plat/plat.h"

using namespace svx::link;

namespace svx::cardops {
namespace {

// Read answer layout, from the first character of the echo.
constexpr size_t kTextAddress = 5, kTextData = 28, kTextPrompt = 572;
constexpr size_t kBinAddress = 8, kBinData = 16, kBinPrompt = 274;
// Offset of the middle address byte in a read row.
constexpr size_t kTextRowBlock = 8, kBinRowBlock = 11;

// Reads three two-digit hex bytes spaced as "xx xx xx" from offset at, so "02 1f 80" gives
// 0x021F80. It also keeps the eight characters as text, because PastEndOfData compares addresses
// as text. A short answer or a misplaced space fails before any digit is read.
bool hexAddress(const std::string& a, size_t at, ReadAnswer* out) {
  if (a.size() < at + 8 || a[at + 2] != ' ' || a[at + 5] != ' ') return false;
  uint32_t v[3];
  for (int i = 0; i < 3; ++i)
    if (!HexValue(a.data() + at + 3 * i, 2, &v[i])) return false;
  out->address = v[0] << 16 | v[1] << 8 | v[2];
  std::memcpy(out->addressText, a.data() + at, 8);
  out->addressText[8] = 0;
  return true;
}

// The Janome marker block, built from its description once.
struct Marker {
  uint8_t b[kBlockSize] = {};
  // Every byte not set below stays 0, and IsJanomeMarker compares the whole block, so those zeros
  // must match too.
  Marker() {
    auto fill = [this](size_t from, size_t to, uint8_t v) {
      for (size_t i = from; i <= to; ++i) b[i] = v;
    };
    b[136] = 0x01;
    fill(137, 142, 0xFF);
    b[143] = 0x80;
    b[144] = 0x02;
    b[151] = 0x40;
    b[152] = 0x04;
    b[159] = 0x20;
    b[160] = 0x04;
    b[167] = 0x20;
    b[168] = 0x02;
    b[175] = 0x40;
    b[176] = 0x01;
    fill(177, 182, 0xFF);
    b[183] = 0x80;
    fill(192, 211, 0x20);
    fill(224, 243, 0x04);
  }
};

}  // namespace

// The chip comes from ChipTypeOrOther, so an unknown type name still gets a range. maskRegions is
// true only for a chip that uses a mask when maskPresent is false.
void ReadRegions(const std::string& type, bool maskPresent, uint32_t* first, uint32_t* last, bool* maskRegions) {
  const cards::ChipType& chip = cards::ChipTypeOrOther(type.c_str());
  cards::ReadRegionRange(chip, maskPresent, first, last);
  *maskRegions = chip.mask && !maskPresent;
}

uint32_t ReadImageSize(const std::string& type) { return cards::ReadBytes(cards::ChipTypeOrOther(type.c_str())); }
bool UsesMask(const std::string& type) { return cards::ChipTypeOrOther(type.c_str()).mask; }

// The bus width wins over the revision, so revision 1 on 16 bit still gives "b16". Revisions below
// 2 on 8 bit give bare "read" rows.
std::string ReadPrefix(int32_t revision, bool sixteenBit) {
  if (sixteenBit) return "b16";
  return revision >= 2 ? "bin" : "";
}

// Each region gets one row with a count of 256, one for each block. For example, prefix "bin" with
// regions 0 to 1 gives "binread 00 00 00\r" and "binread 01 00 00\r".
void AppendReadRows(std::vector<CmdRow>* rows, const std::string& prefix, uint32_t first, uint32_t last) {
  char text[32];
  for (uint32_t r = first; r <= last; ++r) {
    std::snprintf(text, sizeof text, "%sread %02x 00 00\r", prefix.c_str(), r & 0xFF);
    rows->push_back({text, "256"});
  }
}

bool IsBinaryRead(const std::string& t) {
  return strncasecmp(t.c_str(), "binread", 7) == 0 || strncasecmp(t.c_str(), "b16read", 7) == 0;
}

bool IsReadRow(const std::string& t) { return strncasecmp(t.c_str(), "read", 4) == 0 || IsBinaryRead(t); }

// The two middle-address digits are overwritten in place, at offset 11 in "binread 02 00 00" and
// offset 8 in "read 02 00 00". With block 0x1f the first becomes "binread 02 1f 00". A row too
// short to hold them is returned unchanged.
std::string ReadRowForBlock(const std::string& rowText, uint32_t block) {
  std::string out = rowText;
  size_t at = IsBinaryRead(rowText) ? kBinRowBlock : kTextRowBlock;
  if (out.size() < at + 2) return out;
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02x", block & 0xFF);
  out[at] = digits[0];
  out[at + 1] = digits[1];
  return out;
}

// out is reset first, so a failed parse leaves complete false.
bool ParseReadAnswer(const std::string& a, bool binary, ReadAnswer* out) {
  *out = ReadAnswer{};
  const size_t prompt = binary ? kBinPrompt : kTextPrompt;
  // The '?' at the prompt offset is checked before anything else, so a truncated answer never
  // reaches the address or data reads.
  if (a.size() <= prompt || a[prompt] != '?') return false;
  if (!hexAddress(a, binary ? kBinAddress : kTextAddress, out)) return false;
  if (binary) std::memcpy(out->data, a.data() + kBinData, kBlockSize);
  else if (!DecodeHexBlock(a.data(), a.size(), kTextData, out->data)) return false;
  out->complete = true;
  return true;
}

// Later matches overwrite earlier ones, so a block starting "832 " with "BUG" at 96 gives 4. 0
// means no family was recognised.
uint32_t FamilyCodeOfBlock(const uint8_t block[kBlockSize]) {
  uint32_t code = 0;
  if (std::memcmp(block + 2, "CIS", 3) == 0) code = 1;
  if (block[0] == 0x01 && block[1] == 0x43 && block[2] == 0x00) code = 2;
  if (std::memcmp(block, "832 ", 4) == 0) code = 3;
  if (std::memcmp(block + 96, "BUG", 3) == 0) code = 4;
  return code;
}

std::string EndAddressOfBlock(const uint8_t b[kBlockSize]) {
  // The high nibble of bytes 2, 5 and 8 must all be 4. The result is then written high part first,
  // so the test's pointers 34 12 42 give "02 12 34".
  if (b[2] >> 4 != 4 || b[5] >> 4 != 4 || b[8] >> 4 != 4) return "00 00 00";
  char text[16];
  std::snprintf(text, sizeof text, "0%x %02x %02x", b[2] & 0xF, b[1], b[0]);
  return text;
}

const uint8_t* JanomeMarkerBlock() {
  static const Marker marker;
  return marker.b;
}

bool IsJanomeMarker(const uint8_t* block, size_t size) {
  return size >= kBlockSize && std::memcmp(block, JanomeMarkerBlock(), kBlockSize) == 0;
}

// The read never stops in region 00 or before 33 blanks in a row. The compare is case-blind on
// fixed-width hex, so "02 13 00" sorts after "02 12 34".
bool PastEndOfData(uint32_t blanks, const char* addressText, const char* endAddress) {
  if (blanks <= 32 || std::strncmp(addressText, "00", 2) == 0) return false;
  return strncasecmp(addressText, endAddress, 8) > 0;
}

std::string MaskPath() { return plat::homePath("mask.crd"); }

bool MaskPresent() {
  std::error_code ec;
  // A missing file sets ec and gives false, and a file of any other size counts as absent.
  return std::filesystem::file_size(MaskPath(), ec) == kMaskSize && !ec;
}

}  // namespace svx::cardops
