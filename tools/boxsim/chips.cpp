// Chip identification table and chip families, as data.
#include "chips.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace boxsim {

namespace {

// A row's commands byte has one bit per id command that lists it. The two-bit masks put a row in
// two lists, and reportingCommand treats the second list as the alternate command set.
constexpr uint8_t kId0 = idBit(0);
constexpr uint8_t kId1 = idBit(1);
constexpr uint8_t kId3 = idBit(3);
constexpr uint8_t kId24 = idBit(2) | idBit(4);
constexpr uint8_t kId56 = idBit(5) | idBit(6);

// In the order the client searches each command's list: the first matching row wins.
constexpr ChipRow kChips[] = {
    {kId3, 0x89B4, "Intel 28F010", "28F010"},
    {kId3, 0x89BD, "Intel 28F020", "28F020"},
    {kId3, 0x31B4, "Catalyst 28F010", "28F010"},
    {kId3, 0x31BD, "Catalyst 28F020", "28F020"},
    {kId3, 0xD5B4, "ISSI 28F010", "28F010"},
    {kId3, 0x01A7, "AMD Am28F010", "28F010"},
    {kId3, 0x0129, "AMD Am28F020A", "28F020"},
    {kId3, 0x012A, "AMD Am28F020", "28F020"},
    {kId3, 0x20F4, "SGS M28F201", "28F020"},
    {kId0, 0x7373, "Scan 'n Sew 1", "SnS1"},
    {kId0, 0x7261, "SRAM", "SRAM"},
    {kId24, 0x20E2, "SGS M29F040B", "29F040"},
    {kId24, 0x20F1, "SGS M29F080A", "29F080"},
    {kId24, 0x20AD, "SGS M29F016B", "29F016"},
    {kId24, 0x20AC, "SGS M29F032D", "29F032"},
    {kId24, 0xAD40, "Hyundai HY29F040", "29F040"},
    {kId24, 0xADA4, "Hyundai HY29F040A", "29F040"},
    {kId24, 0xADD5, "Hyundai HY29F080", "29F080"},
    {kId24, 0x01A4, "AMD Am29F040B", "29F040"},
    {kId24, 0x01D5, "AMD Am29F080B", "29F080"},
    {kId24, 0x01AD, "AMD Am29F016D", "29F016"},
    {kId24, 0x013D, "AMD Am29F017D", "29F016"},
    {kId24, 0x0141, "AMD Am29F032B", "29F032"},
    {kId24, 0x04A4, "Fujitsu MBM29F040", "29F040"},
    {kId24, 0x04D5, "Fujitsu MBM29F080A", "29F080"},
    {kId24, 0x04AD, "Fujitsu MBM29F016A", "29F016"},
    {kId24, 0x043D, "Fujitsu MBM29F017A", "29F016"},
    {kId24, 0x04D4, "Fujitsu MBM29F033C", "29F032"},
    {kId24, 0x3786, "AMIC A29040A", "29F040"},
    {kId24, 0x1F22, "Atmel AT49F008", "29F080"},
    {kId24, 0x1F21, "Atmel AT49F008AT", "29F080"},
    {kId24, 0x1FA0, "Atmel AT49F8192A", "29F080"},
    {kId24, 0x1FA3, "Atmel AT49F8192AT", "29F080"},
    {kId24, 0x1F13, "Atmel AT49F040", "29F040"},
    {kId24, 0x1FD5, "Atmel AT29C010A", "29C010"},
    {kId24, 0x1F25, "Atmel AT29C020", "29C020"},
    {kId24, 0x1FA4, "Atmel AT29C040A", "29C040"},
    {kId56, 0xC223, "Macronix MX29F400T", "29F400"},
    {kId56, 0xC2AB, "Macronix MX29F400B", "29F400"},
    {kId56, 0xC2D6, "Macronix MX29F800T", "29F800"},
    {kId56, 0xC258, "Macronix MX29F800B", "29F800"},
    {kId56, 0x0123, "AMD Am29F400T", "29F400"},
    {kId56, 0x01AB, "AMD Am29F400B", "29F400"},
    {kId56, 0x01D6, "AMD Am29F800T", "29F800"},
    {kId56, 0x0158, "AMD Am29F800B", "29F800"},
    {kId56, 0x0423, "Fujitsu MBM29F400T", "29F400"},
    {kId56, 0x04AB, "Fujitsu MBM29F400B", "29F400"},
    {kId56, 0x04D6, "Fujitsu MBM29F800T", "29F800"},
    {kId56, 0x0458, "Fujitsu MBM29F800B", "29F800"},
    {kId56, 0xAD23, "Hyundai HY29F400T", "29F400"},
    {kId56, 0xADAB, "Hyundai HY29F400B", "29F400"},
    {kId56, 0xADD6, "Hyundai HY29F800T", "29F800"},
    {kId56, 0xAD58, "Hyundai HY29F800B", "29F800"},
    {kId56, 0x2023, "SGS M29F400T", "29F400"},
    {kId56, 0x20AB, "SGS M29F400B", "29F400"},
    {kId56, 0x20D6, "SGS M29F800T", "29F800"},
    {kId56, 0x2058, "SGS M29F800B", "29F800"},
    {kId56, 0x1F22, "Atmel AT49F008A", "29F800"},
    {kId56, 0x1F21, "Atmel AT49F008AT", "29F800"},
    {kId56, 0x1FA0, "Atmel AT49F8192A", "29F800"},
    {kId56, 0x1FA3, "Atmel AT49F8192AT", "29F800"},
    {kId1, 0x89A2, "Intel 28F008SA", "28F008"},
    {kId1, 0x8978, "Intel E28F004", "28F004"},
};

// Sizes in the family table are in bytes. A 28F010 card spans 512 K of read-only area plus 128 K
// of chip, which is 524288 + 131072 = 655360 bytes once cardInit adds base and size.
constexpr uint32_t K = 1024;

// 28F010 and 28F004 cards hold their chip above a 512 KB area that the card only reads.
// 29C0x0 chips reprogram whole pages, so a write replaces the old bytes. SRAM and Scan 'n Sew
// cards are plain memory without an erase command. "unknown" stands for a chip that no id
// command reports; it takes every command so that sizing and raw tests can run on it.
constexpr ChipFamily kFamilies[] = {
    {"29F040", 512 * K, 0, "erase40", "xrase40", "ws40", "xs40", true},
    {"29F080", 1024 * K, 0, "erase40", "xrase40", "ws40", "xs40", true},
    {"29F016", 2048 * K, 0, "erase40", "erase40", "ws40", "ws40", true},
    {"29F032", 4096 * K, 0, "erase40", "erase40", "ws40", "ws40", true},
    {"29F400", 512 * K, 0, "erase4h", "xrase4h", "ws4h ls4h", "xs4h", true},
    {"29F800", 1024 * K, 0, "erase4h", "xrase4h", "ws4h ls4h", "xs4h", true},
    {"28F008", 1024 * K, 0, "erase08", "erase08", "ws08", "ws08", true},
    {"28F004", 512 * K, 512 * K, "erase04", "erase04", "ws08", "ws08", true},
    {"28F010", 128 * K, 512 * K, "erase10", "erase10", "ws10", "ws10", true},
    {"28F020", 256 * K, 0, "erase10", "erase10", "ws10", "ws10", true},
    {"29C010", 128 * K, 0, "erasecx", "erasecx", "wsc1 wsc4", "wsc1 wsc4", false},
    {"29C020", 256 * K, 0, "erasecx", "erasecx", "wsc1 wsc4", "wsc1 wsc4", false},
    {"29C040", 512 * K, 0, "erasecx", "erasecx", "wsc1 wsc4", "wsc1 wsc4", false},
    {"SnS1", 128 * K, 0, "", "", "wssd", "wssd", false},
    {"SRAM", 512 * K, 0, "", "", "wssd", "wssd", false},
    {"unknown", 512 * K, 0, "*", "*", "*", "*", true},
};

// The comparison ignores case through POSIX strcasecmp, so "sram" finds "SRAM" and "29f040" finds
// "29F040".
bool sameText(const char* a, const std::string& b) { return strcasecmp(a, b.c_str()) == 0; }

// Only exactly four hex digits count as a code. "01A4" passes; "1A4" fails on length and "SRAM"
// fails because S is not a hex digit.
bool isCode(const std::string& s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (!std::isxdigit((unsigned char)c)) return false;
  return true;
}

// A row matches on its full name, on the part after its first blank (so "Am29F040B" matches "AMD
// Am29F040B"), or on its numeric code. A four-hex-digit string is tried as a name before it is
// tried as a code.
bool rowMatches(const ChipRow& row, const std::string& what) {
  if (sameText(row.name, what)) return true;
  const char* blank = std::strchr(row.name, ' ');
  if (blank && sameText(blank + 1, what)) return true;
  // The isCode check comes first so that std::stoul only ever sees four hex digits and cannot
  // throw.
  if (isCode(what) && row.code == std::stoul(what, nullptr, 16)) return true;
  return false;
}

}  // namespace

// The tables have static storage, so the returned pointer stays valid for the life of the program.
// The number of rows is passed back through count.
const ChipRow* chipRows(size_t* count) {
  *count = sizeof kChips / sizeof kChips[0];
  return kChips;
}

const ChipFamily* chipFamilies(size_t* count) {
  *count = sizeof kFamilies / sizeof kFamilies[0];
  return kFamilies;
}

// This is a linear scan in table order that returns the first family whose name matches regardless
// of case, or nullptr when none does.
const ChipFamily* findFamily(const std::string& family) {
  for (const ChipFamily& f : kFamilies)
    if (sameText(f.family, family)) return &f;
  return nullptr;
}

// The text is split at the first '/' into a name part and a family part. For example,
// "1F21/29F800" skips the kId24 row with code 0x1F21, because its family is 29F080, and returns
// the kId56 Atmel AT49F008AT row of family 29F800.
const ChipRow* findChip(const std::string& what) {
  std::string name = what;
  std::string family;
  size_t slash = what.find('/');
  if (slash != std::string::npos) {
    name = what.substr(0, slash);
    family = what.substr(slash + 1);
  }
  // An empty family part, from text without a slash or ending in one, lets every row through.
  auto familyFits = [&](const ChipRow& row) { return family.empty() || sameText(row.family, family); };
  // The first pass matches names and codes. Only if it finds nothing does the second pass match
  // the family column. "28F010" is found in the first pass by "Intel 28F010". "29F040" matches no
  // name, so it falls to the second pass and returns SGS M29F040B, the first 29F040 row. Codes
  // listed twice, such as 1F22 under kId24 and kId56, return the earlier kId24 row unless a
  // "/FAMILY" part narrows the search.
  for (const ChipRow& row : kChips)
    if (familyFits(row) && rowMatches(row, name)) return &row;
  for (const ChipRow& row : kChips)
    if (familyFits(row) && sameText(row.family, name)) return &row;
  return nullptr;
}

// Bits 0 to 6 are scanned from low to high, keeping the lowest two that are set. kId24 gives 2, or
// 4 when alternate is set. kId3 gives 3 either way, because there is no second bit. A row with
// none of these bits set gives -1.
int reportingCommand(const ChipRow& row, bool alternate) {
  int first = -1, second = -1;
  for (int n = 0; n <= 6; ++n) {
    if (!(row.commands & idBit(n))) continue;
    if (first < 0)
      first = n;
    else if (second < 0)
      second = n;
  }
  return alternate && second >= 0 ? second : first;
}

}  // namespace boxsim
