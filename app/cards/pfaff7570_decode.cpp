// Pfaff 7570 card image: recognition and the decode of its designs into PCS, every address
// checked against the image.
#include <algorithm>
#include <cstring>

#include "cards/card_families.h"
#include "cards/pfaff7570_image.h"

namespace svx::cards {
namespace {

constexpr uint32_t kKindDesign = 0x556F;   // "oU"
constexpr uint32_t kKindDesign2 = 0x557F;
constexpr uint32_t kKindDesign3 = 31;
constexpr int kMsgNoStart = 193, kMsgOutside = 194;
// The decode reads an entry up to and including its hoop byte at offset 50, so 51 bytes must lie
// inside the image.
constexpr size_t kEntryRead = kPfEntHoop + 1;  // bytes of an entry the decode reads

// PCS layout.
constexpr uint8_t kPcsHeader[] = {0x32, 0x03, 0x10, 0x00};
// PCS offsets: hoop byte 1, the colour table from 4 (64 bytes), the record count at 68 and the
// records from 70.
constexpr size_t kPcsHoop = 1, kPcsColours = 4, kPcsColourBytes = 64, kPcsCount = 68, kPcsRecords = 70;
constexpr uint8_t kPcsStitch = 0, kPcsJump = 1, kPcsChange = 3;
constexpr uint32_t kPcsMaxRecords = 0xFFFF;
// The colour table a PCS starts from when the caller gives none: 16 entries of four bytes.
constexpr uint8_t kBuiltInColours[kPcsColourBytes] = {
    0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x80, 0, 0x00, 0x00, 0xFF, 0, 0x00, 0x80, 0x80, 0,
    0x00, 0xFF, 0xFF, 0, 0x80, 0x00, 0x80, 0, 0xFF, 0x00, 0xFF, 0, 0x80, 0x00, 0x00, 0,
    0xFF, 0x00, 0x00, 0, 0x00, 0x80, 0x00, 0, 0x00, 0xFF, 0x00, 0, 0x80, 0x80, 0x00, 0,
    0xFF, 0xFF, 0x00, 0, 0x80, 0x80, 0x80, 0, 0xC0, 0xC0, 0xC0, 0, 0xFF, 0xFF, 0xFF, 0};

// The image offset of the banked address at `at`; false when it is no address of this card
// or points outside the image.
bool bankedOffset(ByteView v, size_t at, size_t* offset) {
  uint32_t bank = 0, window = 0;
  // A banked address is three bytes: the bank byte, then a big-endian window address.
  if (!v.u8(at, &bank) || !v.u16be(at + 1, &window)) return false;
  if (bank < kPfBankBase || window < kPfWindow) return false;
  *offset = size_t(bank - kPfBankBase) * kPfBankSize + (window - kPfWindow);
  return *offset < v.size;
}

bool isDesignKind(uint32_t kind) { return kind == kKindDesign || kind == kKindDesign2 || kind == kKindDesign3; }

void putPcsRecord(std::vector<uint8_t>* pcs, int32_t x, int32_t y, uint8_t type) {
  // Coordinates are stored shifted left by 8 in a 32-bit little-endian field.
  AppendLe32(*pcs, uint32_t(x) << 8);
  AppendLe32(*pcs, uint32_t(y) << 8);
  pcs->push_back(type);
}

}  // namespace

int RecognisePfaff7570(ByteView v) {
  if (!v.equals(2, "CIS", 3)) return kNotThisFamily;
  // An image with "CIS" at offset 2 belongs to this family; byte 5 decides whether its kind is
  // read.
  return v.equals(5, "D", 1) || v.equals(5, "@", 1) ? 0 : kKindNotRead;
}

bool PlanPfaff7570(ByteView v, std::vector<PfaffRecord>* records) {
  records->clear();
  // The card block must reach offset 91; a block starting with three 0xFF bytes carries no list.
  if (!v.has(kPfCardBlock, kPfBlkEnd) || v.all(kPfCardBlock, 3, 0xFF)) return false;
  for (uint32_t g = 0; g < kPfGroupCount; ++g) {
    const uint32_t start = v.u8(kPfCardBlock + kPfBlkGroups + 3 * g);
    const uint32_t count = v.u8(kPfCardBlock + kPfBlkGroups + 3 * g + 1);
    // A count of 0 or 255 marks a group without designs.
    if (count == 0 || count == 255) continue;
    for (uint32_t j = 0; j < count; ++j) {
      // Groups 4 to 7 address a second run of 256 entries; group 1 with start 200 and j 0 gives
      // 256 + 600 = 856, the design list.
      const size_t at = kPfAddressTable + 3 * (size_t(start) + 256 * (g / 4) + j);
      // An address of three 0xFF bytes ends the group.
      if (!v.has(at, 3) || v.all(at, 3, 0xFF)) break;
      size_t entry = 0;
      uint32_t kind = 0;
      // Entries of other kinds or unreadable addresses are skipped, but numbering still follows
      // the slot (j + 1).
      if (bankedOffset(v, at, &entry) && v.u16le(entry, &kind) && isDesignKind(kind))
        records->push_back({g, j + 1, entry});
    }
  }
  // True even when no design record was found.
  return true;
}

int PfaffStreamOf(ByteView v, const PfaffRecord& r, size_t* start, size_t* end) {
  uint32_t window = 0;
  if (!v.has(r.entry, kEntryRead) || !bankedOffset(v, r.entry + kPfEntStream, start) ||
      !v.u16be(r.entry + kPfEntStreamEnd, &window) || window < kPfWindow)
    return kMsgOutside;
  *end = *start - *start % kPfBankSize + (window - kPfWindow);
  if (*end <= *start || *end > v.size) return kMsgOutside;
  // The start mark is checked last, so a bad address is reported as 194 before a missing mark is
  // reported as 193.
  return v.data[*start] == kPfStart ? 0 : kMsgNoStart;
}

uint32_t BuildPfaffPcs(ByteView v, const PfaffRecord& r, size_t start, size_t end, const uint8_t* colours,
                       std::vector<uint8_t>* pcs) {
  pcs->assign(std::begin(kPcsHeader), std::end(kPcsHeader));
  (*pcs)[kPcsHoop] = v.u8(r.entry + kPfEntHoop) == 1 ? 2 : 3;
  const uint8_t* table = colours ? colours : kBuiltInColours;
  pcs->insert(pcs->end(), table, table + kPcsColourBytes);
  // Room for the record count, filled in after the loop.
  AppendLe16(*pcs, 0);
  const int32_t halfW = int32_t(v.u16be(r.entry + kPfEntWidth)) / 2, halfH = int32_t(v.u16be(r.entry + kPfEntHeight)) / 2;
  // Positions are centred on the design and scaled by 6/10: x 500 with width 800 gives (500 - 400)
  // * 6 / 10 = 60.
  auto position = [&](int32_t x, int32_t y, uint8_t type) { putPcsRecord(pcs, (x - halfW) * 6 / 10, (y - halfH) * 6 / 10, type); };
  uint32_t records = 0, stitches = 0;
  int32_t x = 0, y = 0;
  // Reading starts after the start mark and cannot pass end.
  ByteReader in(v.data, end, start + 1);
  while (!in.atEnd() && records < kPcsMaxRecords) {
    const uint32_t code = in.u8();
    if (code == kPfStitch) {
      const int32_t dx = int8_t(in.u8()), dy = int8_t(in.u8());
      // A record cut off by end is dropped and stops the decode.
      if (!in.ok) break;
      x += dx, y += dy;
      position(x, y, kPcsStitch);
      ++stitches;
    } else if (code == kPfLongStitch || code == kPfJump) {
      const int32_t nx = int16_t(in.u16be()), ny = int16_t(in.u16be());
      if (!in.ok) break;
      x = nx, y = ny;
      position(x, y, code == kPfJump ? kPcsJump : kPcsStitch);
      stitches += code == kPfJump ? 0 : 1;
    } else if (code == kPfColour) {
      const uint32_t n = in.u8();
      if (!in.ok) break;
      // A colour change is a 9-byte record: the entry number first, type 3 last.
      pcs->insert(pcs->end(), {uint8_t(n), 0, 0, 0, 0, 0, 0, 0, kPcsChange});
    } else if (code == kPfColourTable) {
      const uint32_t n = in.u8(), red = in.u8(), green = in.u8(), blue = in.u8();
      if (!in.ok) break;
      // Table records for entries 16 and up are ignored; the others overwrite the PCS colour table
      // in place and, through continue, count as no record.
      if (n < kPfColourEntries) {
        uint8_t* c = pcs->data() + kPcsColours + 4 * n;
        c[0] = uint8_t(red), c[1] = uint8_t(green), c[2] = uint8_t(blue), c[3] = 0;
      }
      continue;
    } else {
      break;  // the end record, or a code of no known length
    }
    ++records;
  }
  // The count stops at 0xFFFF, so it fits the 16-bit field.
  StoreLe16(pcs->data() + kPcsCount, records);
  // Stitches and long stitches are counted; jumps and colour changes are not.
  return stitches;
}

}  // namespace svx::cards
