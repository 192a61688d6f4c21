// Measuring designs for the card compilers, with every offset of the file checked.
#include "cards/card_designs.h"

#include <strings.h>

#include <cstring>

#include "cards/card_bytes.h"

namespace svx::cards {
namespace {

// Offsets in the PES header: a four-character version at 4, the 24-bit PEC offset at 8 and the
// 16-bit design count at 12.
constexpr size_t kPesVersion = 4, kPesPecOffset = 8, kPesCount = 12;
constexpr size_t kPecChanges = 48, kPecColours = 49, kPecStitchBlock = 512, kPecStitchLength = 514;
constexpr uint8_t kInvalidChanges = 255;

// Copies n bytes from off into out, leaving out untouched when the range leaves the file.
bool copyOut(ByteView file, size_t off, size_t n, std::vector<uint8_t>* out) {
  if (!file.has(off, n)) return false;
  out->assign(file.data + off, file.data + off + n);
  return true;
}

// One design at PEC offset p; *next is where the following design of the file begins.
int measureOne(ByteView file, size_t p, CardDesign* d, uint64_t* next) {
  uint32_t c = 0, g = 0;
  if (!file.u8(p + kPecChanges, &c)) return kMsgNotRecognised;
  if (c == kInvalidChanges) return kMsgBadColourCount;
  if (!file.u24le(p + kPecStitchLength, &g)) return kMsgNotRecognised;
  // G keeps only its low 22 bits, as card addresses do.
  g &= kAddrMask;
  if (g < kMinStitchBlock) return kMsgNotRecognised;
  d->changes = c;
  d->stitchBlock = g;
  if (!copyOut(file, p + kPecColours, c + 1, &d->colours)) return kMsgNotRecognised;
  const size_t block = p + kPecStitchBlock;
  if (!file.has(block, g)) return kMsgNotRecognised;
  // The record is four zero bytes, then bytes 7..G-1 of the block, so its size is G - 3; with G =
  // 20 that is 17 bytes, exactly kRecordFirstStitch, and no stitch is counted.
  d->record.assign(kRecordLead, 0);
  d->record.insert(d->record.end(), file.data + block + kRecordSkip, file.data + block + g);
  // The outline thumbnail follows the stitch block directly, then the C + 1 colour thumbnails.
  const size_t thumbs = block + g;
  if (!copyOut(file, thumbs, kThumb, &d->thumb)) return kMsgNotRecognised;
  if (!copyOut(file, thumbs + kThumb, kThumb * (c + 1), &d->colourThumbs)) return kMsgNotRecognised;
  // The next design starts after C + 2 thumbnails; with C = 1, that is thumbs + 684. The sum is
  // 64-bit, so a large offset cannot wrap.
  d->stitches = CountRecordStitches(d->record.data(), d->record.size(), g);
  *next = uint64_t(thumbs) + uint64_t(kThumb) * (c + 2);
  return 0;
}

// Length of one step field: two bytes when its first byte is from 0x80 to 0xFD.
size_t fieldLength(uint8_t first) { return first >= 0x80 && first <= 0xFD ? 2 : 1; }

}  // namespace

bool PesHasDesignCount(ByteView file) {
  // Any other version is read as holding one design, since count stays 1.
  static const char* const kVersions[] = {"0025", "0030", "0050", "0055", "0056", "0060", "0040"};
  for (const char* v : kVersions)
    if (file.equalsNoCase(kPesVersion, v, 4)) return true;
  return false;
}

std::string PicTableRow(const CardDesign& d) { return d.path + "," + std::to_string(d.index); }

int MeasurePesDesigns(ByteView file, const std::string& path, std::vector<CardDesign>* out) {
  uint32_t p = 0, count = 1;
  if (!file.u24le(kPesPecOffset, &p)) return kMsgNotRecognised;
  p &= kAddrMask;
  if (PesHasDesignCount(file) && !file.u16le(kPesCount, &count)) return kMsgNotRecognised;
  std::vector<CardDesign> found;
  uint64_t at = p;
  for (uint32_t i = 0; i < count; ++i) {
    // A next offset past the data refuses the whole file before it is measured.
    if (at >= file.size) return kMsgNotRecognised;
    CardDesign d;
    d.path = path;
    d.index = i;
    uint64_t next = 0;
    if (int r = measureOne(file, size_t(at), &d, &next)) return r;
    found.push_back(std::move(d));
    at = next;
  }
  // Designs reach out only when every one measured, so a refused file appends nothing.
  for (CardDesign& d : found) out->push_back(std::move(d));
  return 0;
}

uint32_t CountRecordStitches(const uint8_t* record, size_t size, uint32_t stitchBlock) {
  if (stitchBlock < kMinStitchBlock || size <= kRecordFirstStitch) return 0;
  // For a record built by measureOne, end equals its size: 17 + (G - 20) = G - 3; for example, G =
  // 30 gives 27.
  size_t end = kRecordFirstStitch + (stitchBlock - kMinStitchBlock);
  if (end > size) end = size;
  uint32_t stitches = 0;
  size_t pos = kRecordFirstStitch;
  while (pos < end) {
    const uint8_t b0 = record[pos];
    const int b1 = pos + 1 < end ? record[pos + 1] : -1;
    if (b0 == 0xFF || (b0 == 0x00 && b1 == 0xFF)) break;
    // An FE B0 item takes three bytes and counts no stitch.
    if (b0 == 0xFE && b1 == 0xB0) {
      pos += 3;
      continue;
    }
    // A stitch is an x field and then a y field; for example, 85 10 03 spans three bytes and
    // counts one stitch.
    pos += fieldLength(b0);
    // A stitch whose y field is cut off by end still counts.
    if (pos >= end) {
      ++stitches;
      break;
    }
    pos += fieldLength(record[pos]);
    ++stitches;
  }
  return stitches;
}

uint32_t ColourBlockTotal(const std::vector<CardDesign>& designs) {
  uint32_t s = 0;
  // For example, two designs with C = 2 and C = 0 give S = 4.
  for (const CardDesign& d : designs) s += d.changes + 1;
  return s;
}

}  // namespace svx::cards
