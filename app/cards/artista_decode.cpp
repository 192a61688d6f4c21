// Artista card image: recognition, the directory, the slot walk and the design parts, every
// offset checked against the image.
#include <algorithm>

#include "cards/artista_image.h"
#include "cards/card_families.h"
#include "design/pec_format.h"
#include "design/thread_colours.h"

namespace svx::cards {
namespace {

// The length of the record at `at` of a design form's stream (0 past the end).
size_t recordLength(const std::vector<uint8_t>& f, size_t at) {
  // Most records are 2 bytes; an escape followed by move is 4. The result is 0 when 2 bytes do not
  // remain or a move does not fit, and that ends the walk in ArtistaParts.
  if (at + 2 > f.size()) return 0;
  if (f[at] != kAfEscape || f[at + 1] != kAfMove) return 2;
  return at + 4 <= f.size() ? 4 : 0;
}

// Callers reach these only after recordLength is non-zero, so both bytes are in range.
bool isEnd(const std::vector<uint8_t>& f, size_t at) { return f[at] == kAfEscape && f[at + 1] == kAfEnd; }
bool isChange(const std::vector<uint8_t>& f, size_t at) { return f[at] == kAfEscape && f[at + 1] == kAfChange; }

}  // namespace

int RecogniseArtista(ByteView v) {
  return v.equals(0, kArSignature, sizeof kArSignature) ? 0 : kNotThisFamily;
}

// Entries are 64 bytes each, from 4096, and as many are read as byte 48 counts unless one stops
// the walk first.
std::vector<ArtistaEntry> ReadArtistaDirectory(ByteView v) {
  std::vector<ArtistaEntry> entries;
  const uint32_t count = v.u8(kArDesignCount);
  for (uint32_t k = 0; k < count; ++k) {
    const size_t at = kArDirectory + kArEntrySize * k;
    // Stops at an entry that is not wholly inside the image or whose first byte is 0xFF.
    if (!v.has(at, kArEntrySize) || v.data[at] == 0xFF) break;
    ArtistaEntry e;
    e.at = at;
    const uint8_t* name = v.data + at + kArEntName;
    const size_t room = kArEntrySize - kArEntName;
    // The name runs from offset 30 to the first zero or the entry's end, so it holds at most 34
    // bytes.
    e.name.assign(reinterpret_cast<const char*>(name), std::find(name, name + room, 0) - name);
    // find_last_not_of gives npos for an all-blank name, and npos + 1 wraps to 0, which empties
    // it.
    e.name.erase(e.name.find_last_not_of(' ') + 1);
    e.severalParts = v.data[at + kArEntParts] == kArSeveralParts;
    entries.push_back(e);
  }
  return entries;
}

// Slots are taken one after another, 256 bytes apart; the link's value is only tested for its stop
// patterns, never followed. The result is empty when the first-slot field cannot be read.
std::vector<uint8_t> ArtistaSlots(ByteView v, const ArtistaEntry& e) {
  std::vector<uint8_t> out;
  uint32_t first = 0;
  if (!v.u32be(e.at + kArEntFirstSlot, &first)) return out;
  for (size_t slot = first; v.has(slot, kArSlot); slot += kArSlot) {
    out.insert(out.end(), v.data + slot, v.data + slot + kArSlotData);
    if (v.all(slot + kArSlotData, 4, 0x00) || v.all(slot + kArSlotData, 4, 0xFF)) break;
  }
  return out;
}

// The stream offset is read at byte 8, and everything before it is the header that each part is
// given. The result is empty for forms shorter than 290 bytes or with an offset past their end.
std::vector<std::vector<uint8_t>> ArtistaParts(const std::vector<uint8_t>& raw, bool severalParts) {
  std::vector<std::vector<uint8_t>> parts;
  uint32_t at = 0;
  if (raw.size() < kAfStream || !ByteView{raw.data(), raw.size()}.u32be(kAfStreamAt, &at) || at > raw.size()) return parts;
  const std::vector<uint8_t> header(raw.begin(), raw.begin() + at);
  std::vector<uint8_t> part = header;
  for (size_t len; (len = recordLength(raw, at)) != 0; at += uint32_t(len)) {
    // Without several parts, change records are copied into the single part as they are.
    const bool end = isEnd(raw, at), partEnd = severalParts && isChange(raw, at);
    if (end || partEnd) {
      part.insert(part.end(), {kAfEscape, kAfEnd});
      parts.push_back(std::move(part));
      part = header;
      // Bytes after the first end record are ignored.
      if (end) return parts;
      continue;
    }
    part.insert(part.end(), raw.begin() + at, raw.begin() + at + long(len));
  }
  // A stream without its end record ends where the data end.
  part.insert(part.end(), {kAfEscape, kAfEnd});
  parts.push_back(std::move(part));
  return parts;
}

// A colour table offset of 0 means there is no table, and the function then does nothing; it also
// does nothing when the PEC block does not parse.
void ApplyArtistaColours(const std::vector<uint8_t>& form, uint8_t* pec, size_t pecSize) {
  const ByteView f{form.data(), form.size()};
  const uint32_t table = f.u32be(kAfColoursAt);
  PecBlock b;
  if (table == 0 || ParsePecBlock(ByteView{pec, pecSize}, kPecFileBlock, &b) != 0) return;
  // The count is bounded by the PEC's colour blocks, its list size and the form's 64 entries.
  for (uint32_t k = 0; k < b.colourBlocks && k < kMaxColourEntries && k < kAfMaxColours; ++k) {
    const size_t at = size_t(table) + 4 * k;
    if (!f.has(at, 3)) break;
    // Each entry is 4 bytes, and only the first three, taken as RGB, are used. The palette match
    // is written into the PEC colour list.
    pec[kPecFileBlock + kBlkColourList + k] = uint8_t(MatchPaletteColour(form[at], form[at + 1], form[at + 2], kPaletteBrother));
  }
}

}  // namespace svx::cards
