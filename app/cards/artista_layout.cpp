// Artista card image: the design form and the compile over a byte span.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "cards/artista_image.h"
#include "plat/plat.h"

namespace svx::cards {
namespace {

constexpr int32_t kReach = 127;  // a record's step on either axis; -128 would read as the escape
constexpr char kDefaultText[] = "Stevanox3";
constexpr char kDefaultCardNumber[] = "12345678";
// Ten bytes are written at entry offset 6. The hoop byte written after them replaces the last of
// the ten.
constexpr uint8_t kEntryFixed[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xA4, 0x02};
// A name shorter than five characters is padded with blanks to five.
constexpr size_t kEntryFixedAt = 6, kEntryNameBlanks = 5;

struct ChipRow {
  const char* type;
  ArtistaChip chip;
};
// Capacity is always blocks * 65536; for example, 8 blocks give 524288.
constexpr ChipRow kChips[] = {
    {"29F040", {524288, 8}}, {"29C040", {524288, 8}}, {"29F400", {524288, 8}}, {"29C010", {131072, 2}},
    {"29C020", {262144, 4}}, {"29F016", {2097152, 32}},
};
// Used for an unknown or null type.
constexpr ArtistaChip kOtherChip = {1048576, 16};

// Meant for a non-negative a and a positive b; for example, ceilDiv(300, 127) = 3.
int32_t ceilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

// The records of one step, in pieces no record can overflow: stitches split into equal
// stitches, moves into moves.
void putStep(std::vector<uint8_t>& s, int32_t dx, int32_t dy, bool move, uint32_t* stitches) {
  // For example, dx = 300 and dy = -50 give 3 pieces: x steps of 100, 100, 100 and y steps of -16,
  // -17, -17, using truncation toward zero.
  const int32_t pieces = std::max({1, ceilDiv(std::abs(dx), kReach), ceilDiv(std::abs(dy), kReach)});
  int32_t doneX = 0, doneY = 0;
  for (int32_t i = 1; i <= pieces; ++i) {
    // Each piece is the difference of cumulative targets, so the pieces add up to exactly dx and
    // dy. The 64-bit product keeps dx * i from overflowing.
    const int32_t px = int32_t(int64_t(dx) * i / pieces) - doneX, py = int32_t(int64_t(dy) * i / pieces) - doneY;
    doneX += px, doneY += py;
    // A move piece is a 4-byte escape record, while a stitch is a bare 2-byte record that is
    // counted.
    if (move) s.insert(s.end(), {kAfEscape, kAfMove});
    else ++*stitches;
    s.insert(s.end(), {uint8_t(int8_t(px)), uint8_t(int8_t(py))});
  }
}

// Each 4096-byte stretch from the data start has one 16-bit little-endian word, and each bit
// stands for one of its slots. For example, with d0 8192, slot 9472 is bit 37 % 16 = 5 of the word
// at 72.
void setSlotBit(ByteSpan& image, uint32_t dataStart, size_t slot) {
  const size_t word = kArBitmap + 2 * (slot / 4096 - dataStart / 4096);
  const uint32_t v = image.view().u16le(word) | 1u << (slot / kArSlot % 16);
  image.put16le(word, v);
}

void writeHeader(ByteSpan& image, const ArtistaInfo& info, const char* type, uint32_t designs) {
  const ArtistaChip chip = ArtistaChipOf(type);
  const uint32_t d0 = ArtistaDataStart(designs);
  // The header's 72 bytes are zeroed first, so fields not written below stay 0.
  std::memset(image.data, 0, kArHeaderSize);
  image.putBytes(0, kArSignature, sizeof kArSignature);
  std::string text = std::string(kArTextLead) + (info.copyright.empty() ? kDefaultText : info.copyright.substr(0, kArCopyrightMax));
  text.resize(std::min(text.size(), kArTextMax));
  image.putBytes(kArText, text.c_str(), text.size() + 1);
  // A null type gets kind 2.
  image.put8(kArChipKind, type && strncasecmp(type, "29C0", 4) == 0 ? 1 : 2);
  image.put8(kArBlockCount, chip.blocks);
  const std::string number = info.cardNumber.empty() ? kDefaultCardNumber : info.cardNumber.substr(0, kArCardNumberMax);
  image.putBytes(kArCardNumber, number.c_str(), number.size() + 1);
  image.put8(kArDesignCount, designs);
  image.put8(kArEntryBytesAt, 16);
  image.put32be(kArDirectoryAt, uint32_t(kArDirectory));
  image.put32be(kArDataStartAt, d0);
  image.putBytes(kArMarker, kArMarkerText, sizeof kArMarkerText);
  image.put8(kArSlotDataAt, kArSlotData);
  // For 8 blocks and d0 8192, this gives 256 - 1 - 4 = 251 bytes zeroed from 72. It happens before
  // any slot bit is set, and only when the range lies in the image.
  const int64_t bitmap = int64_t(32) * chip.blocks - 1 - d0 / 2048;
  if (bitmap > 0 && image.has(kArBitmap, size_t(bitmap))) std::memset(image.data + kArBitmap, 0, size_t(bitmap));
}

void writeEntry(ByteSpan& image, size_t at, const ArtistaDesign& d, uint32_t firstSlot) {
  image.put8(at + kArEntUsed, 1);
  image.put8(at + kArEntChanges, std::min<uint32_t>(d.changes, 255));
  image.put32be(at + kArEntFirstSlot, firstSlot);
  // Zeroing the rest of the entry ends the name with zeros, since no terminator is written for it.
  std::memset(image.data + at + kEntryFixedAt, 0, kArEntrySize - kEntryFixedAt);
  image.putBytes(at + kEntryFixedAt, kEntryFixed, sizeof kEntryFixed);
  image.put8(at + kArEntHoop, d.data.size() > kAfHoop && d.data[kAfHoop] ? 2 : 0);
  std::memset(image.data + at + kArEntName, ' ', kEntryNameBlanks);
  image.putBytes(at + kArEntName, d.name.data(), std::min(d.name.size(), kArEntNameMax));
}

}  // namespace

ArtistaChip ArtistaChipOf(const char* type) {
  for (const ChipRow& r : kChips)
    if (type && strcasecmp(type, r.type) == 0) return r.chip;
  return kOtherChip;
}

// The extension after the last dot is removed, so "a.b.pes" gives "a.b". The result is cut to 31
// characters.
std::string ArtistaName(const std::string& path) {
  std::string name = plat::fileName(path);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.substr(0, kArEntNameMax);
}

// Rounds 64 per design plus 8192 down to a multiple of 4096. One design gives 8192; 255 designs
// give 20480, past the directory's end at 20416.
uint32_t ArtistaDataStart(uint32_t designs) { return (64 * designs + 8192) / 4096 * 4096; }

void ConvertToArtista(const NeedlePath& path, const std::string& name, ArtistaDesign* out) {
  *out = ArtistaDesign{};
  out->name = name.substr(0, kArEntNameMax);
  std::vector<uint8_t>& f = out->data;
  // The 290-byte header starts zeroed, and the stitch stream is appended after it.
  f.assign(kAfStream, 0);
  ByteSpan h{f.data(), f.size()};
  const int32_t width = path.maxx - path.minx, height = path.maxy - path.miny;
  h.put8(kAfHoop, width > kAfLargeHoop || height > kAfLargeHoop ? 1 : 0);
  h.put32be(kAfStreamAt, uint32_t(kAfStream));
  // The full block count is stored even beyond the 64 table entries.
  h.put32be(kAfBlocks, uint32_t(path.blockColours.size()));
  // Without colours the offset stays 0, which ApplyArtistaColours takes as no table.
  if (!path.blockColours.empty()) h.put32be(kAfColoursAt, uint32_t(kAfColourTable));
  for (size_t k = 0; k < path.blockColours.size() && k < kAfMaxColours; ++k) {
    const Rgb& c = path.blockColours[k];
    const uint8_t entry[4] = {c.r, c.g, c.b, 0};
    h.putBytes(kAfColourTable + 4 * k, entry, 4);
  }
  h.put16be(kAfWidth, uint32_t(width));
  h.put16be(kAfHeight, uint32_t(height));
  int32_t x = 0, y = 0;
  // Starting at the first point's block means no change record comes before the first point. Each
  // skipped block number adds one change record.
  uint32_t block = path.points.empty() ? 0 : path.points.front().block;
  for (const NeedlePoint& p : path.points) {
    for (; block < p.block; ++block, ++out->changes) f.insert(f.end(), {kAfEscape, kAfChange});
    putStep(f, p.x - x, -(p.y - y), p.jump, &out->stitches);  // the form's y grows upwards
    x = p.x, y = p.y;
  }
  f.insert(f.end(), {kAfEscape, kAfEnd});
  ByteSpan whole{f.data(), f.size()};
  // The length covers the whole form, header and end record included.
  whole.put32be(kAfLength, uint32_t(f.size()));
  whole.put32be(kAfStitches, out->stitches);
}

int LayoutArtistaImage(const std::vector<ArtistaDesign>& designs, const ArtistaInfo& info, const char* type,
                       ByteSpan image, ArtistaLayoutResult* out) {
  *out = ArtistaLayoutResult{};
  constexpr int kMsgCardFull = 104, kMsgTooMany = 125;
  // The index of the 256th design is kept for the message.
  if (designs.size() > kArMaxDesigns) {
    out->failedDesign = kArMaxDesigns;
    return kMsgTooMany;
  }
  const uint32_t d0 = ArtistaDataStart(uint32_t(designs.size()));
  // With no room for the data start, failedDesign stays 0.
  if (image.size < d0) return kMsgCardFull;
  writeHeader(image, info, type, uint32_t(designs.size()));
  size_t next = d0;
  for (size_t i = 0; i < designs.size(); ++i) {
    const ArtistaDesign& d = designs[i];
    // At least one slot is used, even for an empty form; for example, a 600-byte form takes 3
    // slots, 768 bytes.
    const size_t slots = std::max<size_t>((d.data.size() + kArSlotData - 1) / kArSlotData, 1);
    // Every slot whole, the link of the last one included.
    if (next + slots * kArSlot > image.size) {
      out->failedDesign = i;
      return kMsgCardFull;
    }
    writeEntry(image, kArDirectory + kArEntrySize * i, d, uint32_t(next));
    for (size_t n = 0; n < slots; ++n) {
      const size_t slot = next + n * kArSlot, from = n * kArSlotData;
      // The last slot takes the remainder, and the rest of it keeps the caller's 0xFF fill.
      image.putBytes(slot, d.data.data() + from, std::min<size_t>(kArSlotData, d.data.size() - from));
      // The last link is all 0xFF, which stops ArtistaSlots.
      image.put32be(slot + kArSlotData, n + 1 < slots ? uint32_t(slot + kArSlot) : 0xFFFFFFFFu);
      setSlotBit(image, d0, slot);
    }
    next += slots * kArSlot;
    out->stitches += d.stitches;
  }
  // The card ends after the last slot, or at d0 when there are no designs.
  out->cardSize = uint32_t(next);
  return 0;
}

}  // namespace svx::cards
