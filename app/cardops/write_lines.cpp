// Write rows and write lines: how a card image becomes the hexadecimal lines the box takes.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "cardops/cardops.h"

namespace svx::cardops {
namespace {

// Offsets in a write row text "ws40 03 00 80\r": region, block, half.
constexpr size_t kRowRegion = 5, kRowBlock = 8, kRowHalf = 11, kRowMinLength = 13;

bool hexByte(const std::string& t, size_t at, uint32_t* v) {
  if (at + 2 > t.size()) return false;
  uint32_t r = 0;
  for (size_t i = at; i < at + 2; ++i) {
    char c = t[i];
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

struct FamilyCommands {
  const char* type;
  const char* erase[2];     // erase rows of card writing and erasing
  const char* eraseBb;      // the alternate erase ("bb"), or null
  const char* write;
  const char* writeBb;
  const char* dumpWrite;    // null: as write
  const char* dumpWrite16;  // dump writing on a 16-bit bus, or null
  const char* mirror;       // write command of a mirrored copy, or null
  const char* mirrorBb;
  uint32_t firstRegion;
  const char* compiler;
};

// One row per chip family: erase, write and dump commands, mirrored copy, compiler.
const FamilyCommands kFamilies[] = {
    {"29F040", {"erase40\r", nullptr}, "xrase40\r", "ws40", "xs40", nullptr, nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"29F080", {"erase40\r", nullptr}, "xrase40\r", "ws40", "xs40", nullptr, nullptr, "ws40", "xs40", 0, "=Compile29F040"},
    {"29F016", {"erase40\r", nullptr}, nullptr, "ws40", nullptr, nullptr, nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"29F032", {"erase40\r", nullptr}, nullptr, "ws40", nullptr, nullptr, nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"29F400", {"erase4h\r", nullptr}, "xrase4h\r", "ws4h", "xs4h", nullptr, "ls4h", nullptr, nullptr, 0, "=Compile29F040"},
    {"29F800", {"erase4h\r", nullptr}, "xrase4h\r", "ws4h", "xs4h", nullptr, "ls4h", "ws4h", "xs4h", 0, "=Compile29F040"},
    {"28F008", {"erase08\r", nullptr}, nullptr, "ws08", nullptr, nullptr, nullptr, "ws08", nullptr, 0, "=Compile29F040"},
    {"28F020", {"erase10\r", nullptr}, nullptr, "ws10", nullptr, nullptr, nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"28F010", {"erase10\r", nullptr}, nullptr, "ws10", nullptr, nullptr, nullptr, nullptr, nullptr, 8, "=Compile28F010"},
    {"28F004", {"erase04\r", nullptr}, nullptr, "ws08", nullptr, nullptr, nullptr, nullptr, nullptr, 8, "=Compile28F010"},
    {"29C010", {"erasecx\r", "sdp off\r"}, nullptr, "wsc1", nullptr, "wsc1", nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"29C020", {"erasecx\r", "sdp off\r"}, nullptr, "wsc4", nullptr, "wsc1", nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"29C040", {"erasecx\r", "sdp off\r"}, nullptr, "wsc4", nullptr, "wsc4", nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"sram", {nullptr, nullptr}, nullptr, "wssd", nullptr, nullptr, nullptr, nullptr, nullptr, 0, "=Compile29F040"},
    {"SnS1", {nullptr, nullptr}, nullptr, "wssd", nullptr, nullptr, nullptr, nullptr, nullptr, 0, "=JanomeSnS1"},
};

constexpr int32_t kMakeViking = 1;
constexpr int32_t kMakeJanome8000 = 5;

}  // namespace

bool WritePlanFor(const std::string& type, bool bb, bool sixteenBit, bool dump, int32_t make, WritePlan* plan) {
  for (const FamilyCommands& f : kFamilies) {
    if (strcasecmp(f.type, type.c_str()) != 0) continue;
    *plan = WritePlan{};
    if (bb && f.eraseBb) plan->erase.push_back(f.eraseBb);
    else if (f.erase[0]) plan->erase.push_back(f.erase[0]);
    // Dump writing of the 29C0x0 chips erases without switching the data protection off.
    if (f.erase[1] && !dump) plan->erase.push_back(f.erase[1]);
    plan->write = bb && f.writeBb ? f.writeBb : f.write;
    if (dump && f.dumpWrite) plan->write = f.dumpWrite;
    if (dump && !bb && sixteenBit && f.dumpWrite16) plan->write = f.dumpWrite16;
    if (make == kMakeViking && f.mirror) plan->mirrorWrite = bb && f.mirrorBb ? f.mirrorBb : f.mirror;
    plan->firstRegion = f.firstRegion;
    plan->compiler = f.compiler;
    if (!dump && strcasecmp(f.type, "SnS1") == 0 && make != kMakeJanome8000) plan->write.clear();
    return true;
  }
  return false;
}

void AppendImageRows(std::vector<CmdRow>* rows, const std::string& command, uint32_t firstRegion,
                     uint32_t regionBase, uint32_t n) {
  char text[32];
  auto pair = [&](uint32_t region, const std::string& count) {
    for (const char* half : {"00", "80"}) {
      std::snprintf(text, sizeof text, "%s %02x 00 %s\r", command.c_str(), (regionBase + region) & 0xFF, half);
      rows->push_back({text, count});
    }
  };
  const uint32_t whole = n / kRegionSize;
  for (uint32_t i = firstRegion; i < whole; ++i) pair(i, "256");
  if (n % kRegionSize != 0 && whole >= firstRegion) pair(whole, std::to_string((n / kBlockSize) % 256 + 1));
}

bool IsWriteRow(const std::string& t) {
  return strncasecmp(t.c_str(), "ws", 2) == 0 || strncasecmp(t.c_str(), "xs", 2) == 0 ||
         strncasecmp(t.c_str(), "ls", 2) == 0;
}

bool IsEraseRow(const std::string& t) {
  return strncasecmp(t.c_str(), "erase", 5) == 0 || strncasecmp(t.c_str(), "xrase", 5) == 0;
}

bool WriteRowAddress(const std::string& rowText, uint32_t block, uint32_t* address) {
  uint32_t region = 0, half = 0;
  if (rowText.size() < kRowMinLength || !hexByte(rowText, kRowRegion, &region) || !hexByte(rowText, kRowHalf, &half))
    return false;
  *address = region << 16 | (block & 0xFF) << 8 | half;
  return true;
}

bool HalfBlockBlank(ByteView image, uint32_t address) {
  for (uint32_t i = 0; i < kHalfBlock; ++i)
    if (image.at(size_t(address) + i, 0xFF) != 0xFF) return false;
  return true;
}

bool BuildWriteLine(const std::string& rowText, uint32_t block, ByteView image, std::string* line) {
  uint32_t address = 0;
  if (!WriteRowAddress(rowText, block, &address) || !image.has(address, kHalfBlock)) return false;
  static const char kDigits[] = "0123456789abcdef";
  std::string out = rowText.substr(0, kRowHalf + 2);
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

uint32_t SkipBlankHalfBlocks(const std::string& rowText, uint32_t repeat, uint32_t* counter, ByteView image) {
  uint32_t block = repeat - *counter - 1;
  uint32_t address = 0;
  while (*counter > 0 && WriteRowAddress(rowText, block, &address) && HalfBlockBlank(image, address)) {
    --*counter;
    ++block;
  }
  return block;
}

uint32_t DumpLimit(const std::string& type) {
  struct Limit {
    const char* type;
    uint32_t bytes;
  };
  static const Limit kLimits[] = {{"29F040", 0x80000}, {"29F400", 0x80000}, {"28F020", 0x40000},
                                  {"28F010", 0xA0000}, {"28F004", 0x100000}};
  for (const Limit& l : kLimits)
    if (strcasecmp(l.type, type.c_str()) == 0) return l.bytes;
  return 0;
}

}  // namespace svx::cardops
