// Decoding a Janome 10000 card image: the sector walk, the record tests and the file copies.
// Every test reads inside the walked part of the image (at most its first megabyte): a record
// test needs its 64 bytes there, a copied sector its 512.
#include <algorithm>
#include <cstring>
#include <utility>

#include "cards/card_families.h"
#include "cards/janome10000_image.h"

namespace svx::cards {
namespace {

// "PC_LINK", four blanks, "0" and a zero byte.
constexpr uint8_t kVolumeRecord[] = {'P', 'C', '_', 'L', 'I', 'N', 'K', ' ', ' ', ' ', ' ', '0', 0};
constexpr size_t kVolumeStep = 32;    // the volume record is half a directory record
constexpr size_t kKindAt = 8;         // "PTN" here: a sector that opens with an 8.3 record
constexpr size_t kCompared = 11;      // short name and extension

struct SkipString {
  uint8_t bytes[4];
  size_t length;
};
// Sectors that open with these hold no file data (empty, allocation tables, system areas).
constexpr SkipString kSkipStrings[] = {
    {{0x00, 0x00, 0x00}, 3},
    {{0xF8, 0xFF, 0xFF}, 3},
    {{0x15, 0x57, 0x81, 0x15}, 4},
    {{0x00, 0x58, 0x01, 0x00}, 4},
    {{0x00, 0xFF, 0x0F, 0x00}, 4},
};

enum class Found { None, Volume, Record };

bool isVolume(ByteView v, size_t r) {
  return v.has(r, sizeof kVolumeRecord) && std::memcmp(v.data + r, kVolumeRecord, sizeof kVolumeRecord) == 0;
}

bool isKind(ByteView v, size_t at) { return v.equals(at, "PTN", 3) || v.equals(at, "INF", 3); }

// The record k places into the directory sector at s.
Found findRecord(ByteView v, size_t s, uint32_t k, size_t* at) {
  size_t r = s;
  for (uint32_t i = 0; i < k; ++i) {
    if (r % kJ10kBlock == 0) r += kJ10kSector;
    if (!v.has(r, kJ10kRecord)) return Found::None;
    if (i == 0 && (isVolume(v, r) || v.equals(r + kKindAt, "PTN", 3))) {
      r += kVolumeStep;
      continue;
    }
    if (v.data[r] != 'A') return Found::None;
    r += kJ10kRecord;
  }
  if (!v.has(r, kJ10kRecord)) return Found::None;
  *at = r;
  if (isVolume(v, r)) return Found::Volume;
  return isKind(v, r + kKindAt) || isKind(v, r + kJ10kExtension) ? Found::Record : Found::None;
}

bool isSkipSector(ByteView v, size_t p) {
  if (p % kJ10kBlock == 0) return true;
  for (const SkipString& s : kSkipStrings)
    if (v.has(p, s.length) && std::memcmp(v.data + p, s.bytes, s.length) == 0) return true;
  return false;
}

// A sector that repeats the current record (at rec) ends its file.
bool closesFile(ByteView v, size_t p, size_t rec, uint32_t index) {
  if (v.at(p) != 'A' && !isVolume(v, p) && !v.equals(p + kKindAt, "PTN", 3)) return false;
  size_t again = 0;
  if (findRecord(v, p, index % kJ10kIndexFold, &again) == Found::None) return false;
  const uint8_t* name = v.data + rec + kJ10kShortName;
  return std::memcmp(v.data + again + kJ10kShortName, name, kCompared) == 0 ||
         std::memcmp(v.data + again, name, kCompared) == 0;
}

Janome10000File fileOf(ByteView v, size_t rec) {
  Janome10000File f;
  const char* name = reinterpret_cast<const char*>(v.data + rec + kJ10kShortName);
  f.name.assign(name, std::find(name, name + kJ10kShortNameLength, ' '));
  f.extension.assign(reinterpret_cast<const char*>(v.data + rec + kJ10kExtension), kJ10kExtensionLength);
  f.design = f.extension == "PTN";
  return f;
}

// Copies the file of the record at rec, found in the sector at p; returns the sector that
// ended it (the image's end when none did).
size_t copyFile(ByteView v, size_t p, size_t rec, uint32_t index, Janome10000Card* card) {
  Janome10000File file = fileOf(v, rec);
  for (size_t i = 0; i < kJ10kSkipAfterRecord; ++i) {
    if (p % kJ10kBlock == 0) p += kJ10kSector;
    p += kJ10kSector;
  }
  for (; v.has(p, kJ10kSector); p += kJ10kSector) {
    if (isSkipSector(v, p)) continue;
    if (closesFile(v, p, rec, index)) break;
    if (file.bytes.empty() && file.design) {
      uint32_t stitches = 0;
      v.u32le(p + kJ10kHeaderStitches, &stitches);
      card->stitches += stitches;
      ++card->designs;
    }
    file.bytes.insert(file.bytes.end(), v.data + p, v.data + p + kJ10kSector);
  }
  card->files.push_back(std::move(file));
  return p;
}

}  // namespace

int RecogniseJanome10000(ByteView image) {
  const bool mark = image.equals(kJ10kSignatureAt, "JANOME", 6) || image.equals(kJ10kSwappedSignatureAt, "NAMO", 4);
  return mark ? 0 : kNotThisFamily;
}

bool Janome10000Swapped(ByteView image) {
  return !(image.equalsNoCase(kJ10kSignatureAt, "janome", 6) && image.has(kJ10kSignatureAt + 6, 1) &&
           image.data[kJ10kSignatureAt + 6] == 0);
}

void DecodeJanome10000(ByteView image, Janome10000Card* card) {
  *card = Janome10000Card{};
  ByteView v{image.data, std::min(image.size, kJ10kWalkEnd)};
  std::vector<uint8_t> swapped;
  if (Janome10000Swapped(image)) {
    swapped.assign(v.data, v.data + v.size);
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    v = ByteView{swapped.data(), swapped.size()};
  }
  uint32_t index = 0;
  for (size_t p = kJ10kWalkStart; p < v.size; p += kJ10kSector) {
    size_t rec = 0;
    const Found found = findRecord(v, p, index, &rec);
    if (found == Found::None) continue;
    if (found == Found::Volume) {
      ++index;
      continue;
    }
    uint32_t endMark = 0;
    v.u32le(rec + kJ10kEndMark, &endMark);
    if (endMark != 0) return;
    p = copyFile(v, p, rec, index, card);
    if (++index > kJ10kMaxIndex) index -= kJ10kIndexFold;
  }
}

}  // namespace svx::cards
