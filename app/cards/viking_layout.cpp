// Planning the banks of a Viking card and laying out its image. Every row is planned before a
// byte is written, and every design is checked against the room left before it is copied.
#include <algorithm>
#include <cstring>

#include "cards/card_bytes.h"
#include "cards/card_designs.h"
#include "cards/viking_image.h"

namespace svx::cards {

const uint8_t kVikingNullHuc[40] = {0x01, 0xD0, 0x40, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ',  ' ',  ' ',  ' ', ' ', ' ', 0x00, 0x14, 0x00, 0x28, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x14, 0x0A,
                                    0x14};

namespace {

constexpr uint8_t kHeader[] = {0xC8, 0x80, 0x00, 0x00, 0x00, kVikingMark};
constexpr size_t kLengthWordSize = 2;
constexpr size_t kDirectoryOne = 70, kDirectoryPerBank = 68;
constexpr size_t kHucUnits = 27, kHucBlockTable = 29, kHucEntry = 7;

// The thumbnail rows that tell a multi-position design's part: every third byte from 66.
constexpr size_t kClassFirst = 66, kClassStep = 3, kClassBytes = 12;
constexpr const char* kClassPatterns[] = {"::::*******:", ":***::::***:", ":*******::::"};

uint32_t slotsPerBank(uint32_t banks) { return banks == 1 ? kVikingSlotsOne : kVikingSlotsThree; }

size_t directoryBytes(uint32_t banks) { return banks == 1 ? kDirectoryOne : kDirectoryPerBank * banks; }

size_t entryAt(uint32_t banks, uint32_t bank, uint32_t slot) {
  return VikingDirectoryAt(banks) + kDirectoryPerBank * bank + 2 * slot;
}

// The placement of the multi-design files: a bank that passes 34 rows refuses the list.
struct Banks {
  std::vector<VikingRow>* rows;
  bool full = false;

  void add(uint32_t bank, size_t design) {
    rows[bank].push_back(VikingRow{design});
    if (rows[bank].size() > kVikingSlotsThree) full = true;
  }
  size_t size(uint32_t bank) const { return rows[bank].size(); }
  // One placeholder into bank pad when the condition holds.
  void padIf(bool condition, uint32_t pad) {
    if (condition) add(pad, kVikingPlaceholder);
  }
  // After a design went into bank b, every other bank more than one row shorter gets a placeholder.
  void keepClose(uint32_t b) {
    for (uint32_t o = 0; o < 3; ++o) padIf(o != b && size(o) + 1 < size(b), o);
  }
  // After each file, in this order, each comparison adding at most one row.
  void evenOut() {
    padIf(size(1) < size(0), 1);
    padIf(size(2) < size(0), 2);
    padIf(size(1) > size(0), 0);
    padIf(size(2) < size(1), 2);
    padIf(size(2) > size(0), 0);
    padIf(size(2) > size(1), 1);
  }
};

int placeMultiFiles(const VikingPlanInput& in, VikingPlan* plan) {
  Banks banks{plan->rows};
  for (size_t f = 0; f < in.multi.size(); ++f) {
    plan->failedFile = f;
    const VikingMultiFile& file = in.multi[f];
    for (size_t i = 0; i < file.classes.size() && i < file.designs.size(); ++i) {
      const uint32_t c = file.classes[i];
      if (c < 1 || c > 3) return kVikingMsgNoHoopClass;
      banks.add(c - 1, file.designs[i]);
      banks.keepClose(c - 1);
      if (banks.full) return kVikingMsgBankFull;
    }
    banks.evenOut();
    if (banks.full) return kVikingMsgBankFull;
  }
  return 0;
}

}  // namespace

size_t VikingDirectoryAt(uint32_t banks) { return kVikingFlagStride * banks + kVikingFlags + kLengthWordSize; }

size_t VikingDataAt(uint32_t banks) { return VikingDirectoryAt(banks) + directoryBytes(banks); }

size_t VikingHucLength(ByteView huc, size_t at) {
  uint32_t blocks = 0, units = 0;
  if (!huc.u8(at, &blocks) || !huc.u16be(at + kHucUnits, &units)) return 0;
  return kHucBlockTable + kHucEntry * blocks + 2 * size_t(units);
}

uint32_t VikingHoopClass(ByteView thumb, uint8_t pecByte36) {
  char seen[kClassBytes + 1] = {};
  for (size_t i = 0; i < kClassBytes; ++i) seen[i] = char(thumb.at(kClassFirst + kClassStep * i) & 0x3F);
  for (uint32_t c = 0; c < 3; ++c)
    if (std::memcmp(seen, kClassPatterns[c], kClassBytes) == 0) return c + 1;
  return pecByte36 != ' ' ? uint32_t(pecByte36) + 1 : 0;
}

int PlanVikingBanks(const VikingPlanInput& in, VikingPlan* plan) {
  size_t n = in.singles.size();
  for (const VikingMultiFile& f : in.multi) n += f.designs.size();
  if (n == 0) return kMsgNoDesigns;
  // The limit counts designs; placeholders come on top within the banks' slots.
  if (n > kVikingMaxDesigns) return kMsgTooManyDesigns;
  bool three = in.threeBanks;
  if (three)
    if (int m = placeMultiFiles(in, plan)) return m;
  if (n > kVikingSlotsOne) three = true;
  plan->banks = three ? 3 : 1;
  const uint32_t slots = slotsPerBank(plan->banks);
  uint32_t bank = 0;
  for (size_t d : in.singles) {
    while (bank < plan->banks && plan->rows[bank].size() >= slots) ++bank;
    if (bank == plan->banks) return kVikingMsgNoBank;  // there is no fourth bank
    plan->rows[bank].push_back(VikingRow{d});
  }
  return 0;
}

int LayoutVikingImage(const VikingRows& rows, uint32_t limit, ByteSpan image, VikingLayoutResult* out) {
  const uint32_t banks = rows.size() == 3 ? 3 : 1;
  const uint32_t slots = slotsPerBank(banks);
  const size_t room = std::min<size_t>(std::min<size_t>(limit, kVikingImageLimit), image.size);
  std::memset(image.data, 0xFF, image.size);
  image.putBytes(0, kHeader, sizeof kHeader);
  fill(image, kVikingFlags, kVikingFlagStride * banks, 0);
  image.put16be(VikingDirectoryAt(banks) - kLengthWordSize, uint32_t(directoryBytes(banks) + kLengthWordSize));
  fill(image, VikingDirectoryAt(banks), directoryBytes(banks), 0);
  size_t pos = VikingDataAt(banks), lastEntry = 0;
  for (uint32_t k = 0; k < banks && k < rows.size(); ++k) {
    for (uint32_t j = 0; j < rows[k].size(); ++j) {
      const std::vector<uint8_t>& huc = *rows[k][j];
      // The 12 closing bytes are part of the image: a design that leaves no room for them does not fit.
      if (j >= slots || huc.size() > kVikingMaxDesign || pos + huc.size() + kVikingClosing > room) {
        out->failedBank = k, out->failedRow = j;
        return kMsgCardFull;
      }
      lastEntry = entryAt(banks, k, j);
      image.put16be(lastEntry, uint32_t(huc.size()));
      image.putBytes(pos, huc.data(), huc.size());
      if (huc.size() == sizeof kVikingNullHuc && std::memcmp(huc.data(), kVikingNullHuc, huc.size()) == 0) {
        const char name[3] = {char('1' + k), char('0' + (j + 1) / 10), char('0' + (j + 1) % 10)};
        image.putBytes(pos + kVikingHucName, name, sizeof name);
      }
      image.put8(kVikingFlags + kVikingFlagStride * k + j, 1);
      out->stitches += ByteView{huc.data(), huc.size()}.u16be(kHucUnits);
      pos += huc.size();
    }
    if (banks == 3) image.put8(kVikingFlags + kVikingFlagStride * k + kVikingSlotsThree, kVikingThreeBanks);
  }
  if (lastEntry) image.put16be(lastEntry, 0);
  fill(image, pos, kVikingClosing - 1, 0);
  out->cardSize = uint32_t(pos + kVikingClosing);
  return 0;
}

}  // namespace svx::cards
