// Decoding a Viking card image: the slot flags, the directory and the HUC designs behind it.
// Cards of this program are read at their exact directory; other cards through the offsets of
// their own header or, failing the exact layout, by finding the first design's hoop code.
// Every design must lie inside the image with a hoop code where a HUC design has one.
#include <algorithm>

#include "cards/card_families.h"
#include "cards/viking_image.h"
#include "design/huc_image.h"

namespace svx::cards {
namespace {

constexpr size_t kExtraHeader = 4;   // bytes of a header of the card's own before the mark
constexpr size_t kBankCountAt = 3;
constexpr size_t kHoopCode = 2;      // inside a design
constexpr uint8_t kStopFlag = '*';
constexpr size_t kOffsetSize = 3;    // design offsets of a card with a header of its own
constexpr size_t kMinHuc = 29;

bool hoopCode(uint8_t b) { return b >= '@' && b <= 'C'; }

struct Flags {
  size_t at = 0;                 // F
  uint32_t banks = 1;            // nb
  std::vector<uint32_t> counts;  // designs of each bank
  uint32_t total = 0;
};

uint32_t countRun(ByteView v, size_t from, uint32_t max) {
  uint32_t n = 0;
  while (n < max && v.has(from + n, 1) && v.data[from + n] != 0 && v.data[from + n] != kStopFlag) ++n;
  return n;
}

bool readFlags(ByteView v, Flags* f) {
  uint32_t extra = 0, first = 0;
  if (!v.u8(kExtraHeader, &extra) || !v.u8(kVikingMarkAt + extra, &first)) return false;
  f->at = kVikingMarkAt + extra + 1;
  f->banks = v.u8(kBankCountAt) + v.u8(f->at + kVikingSlotsThree);
  if (f->banks == 0) f->banks = 1;
  uint32_t n = countRun(v, f->at, first);
  if (f->banks > 1 && n == kVikingSlotsOne) n = kVikingSlotsThree;
  f->counts.push_back(n);
  for (uint32_t b = 1; b < f->banks; ++b) f->counts.push_back(countRun(v, f->at + kVikingFlagStride * b, kVikingSlotsThree));
  for (uint32_t c : f->counts) f->total += c;
  return true;
}

// A design at pos: inside the image, with its hoop code.
bool validDesign(ByteView v, size_t pos, size_t length) {
  return length >= kMinHuc && v.has(pos, length) && hoopCode(v.data[pos + kHoopCode]);
}

VikingDecoded designAt(ByteView v, size_t pos, size_t length) {
  VikingDecoded d;
  const char* name = reinterpret_cast<const char*>(v.data + pos + kVikingHucName);
  d.name.assign(name, kVikingHucNameSize);
  d.name.erase(d.name.find_last_not_of(' ') + 1);
  d.bytes = ByteView{v.data + pos, length};
  HucInfo info;
  if (MeasureHuc(d.bytes, &info) == 0) d.stitches = uint32_t(std::max(info.stitches, 0));
  return d;
}

// The length of the design at pos: its header's, or its directory entry where the header's
// does not end at the next design's hoop code and the entry does.
size_t designLength(ByteView v, size_t pos, uint32_t entry) {
  const size_t own = VikingHucLength(v, pos);
  if (!hoopCode(v.at(pos + own + kHoopCode)) && entry != 0 && v.at(pos + entry + kHoopCode) == '@') return entry;
  return own;
}

// Designs back to back from pos, each with its directory entry (entries[i], 0 when unknown).
// Stops at the first design that does not validate.
void walkDesigns(ByteView v, size_t pos, const std::vector<uint32_t>& entries, std::vector<VikingDecoded>* out) {
  for (uint32_t entry : entries) {
    const size_t length = designLength(v, pos, entry);
    if (!validDesign(v, pos, length)) return;
    out->push_back(designAt(v, pos, length));
    pos += length;
  }
}

// A card with a header of its own: 3-byte design offsets after the flags.
void decodeOffsets(ByteView v, const Flags& f, std::vector<VikingDecoded>* out) {
  const size_t table = f.at + kVikingFlagStride * f.banks;
  for (uint32_t i = 0; i < f.total; ++i) {
    const size_t at = table + kOffsetSize * i;
    if (!v.has(at, kOffsetSize)) return;
    const size_t pos = size_t(v.data[at]) << 16 | size_t(v.data[at + 1]) << 8 | v.data[at + 2];
    uint32_t blocks = 0;
    if (!v.u8(pos, &blocks)) return;
    size_t length = kMinHuc + 7 * size_t(blocks);
    for (uint32_t c = 0; c < blocks; ++c) length += 2 * size_t(v.u16be(pos + kMinHuc + 7 * c));
    if (!validDesign(v, pos, length)) return;
    out->push_back(designAt(v, pos, length));
  }
}

// The layout of this program: the directory at 35B + 8, entries of bank k at 68k apart.
bool decodeExact(ByteView v, const Flags& f, std::vector<VikingDecoded>* out) {
  if (f.banks != 1 && f.banks != 3) return false;
  const size_t dir = VikingDirectoryAt(f.banks), data = VikingDataAt(f.banks);
  if (v.u16be(dir - 2) != data - dir + 2 || !validDesign(v, data, VikingHucLength(v, data))) return false;
  std::vector<uint32_t> entries;
  for (uint32_t k = 0; k < f.banks; ++k)
    for (uint32_t j = 0; j < f.counts[k]; ++j) entries.push_back(v.u16be(dir + 68 * k + 2 * j));
  walkDesigns(v, data, entries, out);
  return true;
}

// Other cards without a header of their own: the first design found near where the directory
// would end, the directory read on in steps of 2.
void decodeFound(ByteView v, const Flags& f, std::vector<VikingDecoded>* out) {
  const size_t dir = f.at + kVikingFlagStride * f.banks + (f.banks == 1 ? 2 : 1);
  const size_t extra = f.banks == 1 ? 2 : f.banks == 3 ? 3 : 1;
  size_t pos = dir + 68 * size_t(f.banks) + extra;
  if (hoopCode(v.at(pos))) pos -= 2;
  if (!hoopCode(v.at(pos + kHoopCode))) pos = dir + 2 * size_t(f.total) + extra;
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < f.total; ++i) entries.push_back(v.u16be(dir + 2 * i));
  walkDesigns(v, pos, entries, out);
}

}  // namespace

bool DecodeViking(ByteView v, std::vector<VikingDecoded>* designs) {
  const bool marked = v.at(1) == 0x80 || v.at(kVikingMarkAt + v.at(kExtraHeader)) == kVikingMark;
  Flags f;
  if (!marked || !readFlags(v, &f)) return false;
  if (v.at(kExtraHeader) != 0)
    decodeOffsets(v, f, designs);
  else if (!decodeExact(v, f, designs))
    decodeFound(v, f, designs);
  return !designs->empty();
}

int RecogniseViking(ByteView image) {
  std::vector<VikingDecoded> designs;
  return DecodeViking(image, &designs) ? 0 : kNotThisFamily;
}

}  // namespace svx::cards
