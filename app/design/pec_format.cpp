// Reading PEC blocks.
#include "design/pec_format.h"

#include "design/design_errors.h"
#include "design/design_types.h"

namespace svx {

// The older layout is recognised by a zero at kSecLayout. The shorter older size is checked first,
// and the longer size only for the newer layout. *out is written only on success.
uint32_t ParsePecBlock(ByteView image, size_t offset, PecBlock* out) {
  if (!image.has(offset, kOldStitches)) return kErrOffsetBeyondEnd;  // the shorter, older layout
  if (!image.equals(offset + kBlkLabel, "LA", 2)) return kErrNoLabel;
  PecBlock b;
  b.offset = offset;
  b.olderLayout = image.data[offset + kSecLayout] == 0;
  if (b.olderLayout) {
    // The older layout stores millimetres in one byte, so 12 becomes 120.
    b.width = 10u * image.data[offset + kOldWidthMm];
    b.height = 10u * image.data[offset + kOldHeightMm];
    b.stitchStart = offset + kOldStitches;
  } else {
    if (!image.has(offset, kSecStitches)) return kErrOffsetBeyondEnd;
    image.u16le(offset + kSecWidth, &b.width);
    image.u16le(offset + kSecHeight, &b.height);
    b.stitchStart = offset + kSecStitches;
  }
  // Stored as count minus one: 0 means one block.
  b.colourBlocks = uint32_t(image.data[offset + kBlkColourCount]) + 1;
  b.colours = image.data + offset + kBlkColourList;
  uint32_t thumb = 0;
  image.u24le(offset + kSecThumbOffset, &thumb);
  // The 24-bit field is masked to 22 bits and counted from offset + kSecStart.
  b.thumbStart = offset + kSecStart + (thumb & kOffsetMask22);
  // One thumbnail for each colour block plus one more. The sum is 64-bit, so it does not wrap and
  // may lie past the image, which WalkToPecDesign checks.
  b.next = uint64_t(b.thumbStart) + uint64_t(b.colourBlocks + 1) * kThumbBytes;
  *out = b;
  return 0;
}

// Index 0 gives the first block. Every failure after the first block is reported as
// kErrOffsetBeyondEnd.
uint32_t WalkToPecDesign(ByteView image, size_t first, uint32_t index, PecBlock* out) {
  PecBlock b;
  uint32_t err = ParsePecBlock(image, first, &b);
  if (err) return err;
  for (uint32_t i = 0; i < index; ++i) {
    if (b.next >= image.size) return kErrOffsetBeyondEnd;
    err = ParsePecBlock(image, size_t(b.next), &b);
    if (err) return kErrOffsetBeyondEnd;
  }
  *out = b;
  return 0;
}

uint8_t PecColourEntry(const PecBlock& b, uint32_t k) {
  // Out-of-range indices read the last entry.
  if (k >= kMaxColourEntries) k = kMaxColourEntries - 1;
  return b.colours[k];
}

size_t PecStitchEnd(ByteView image, const PecBlock& b) {
  // The thumbnail start is clipped to the image and never put before stitchStart, so a bad offset
  // gives an empty range.
  size_t end = b.thumbStart < image.size ? b.thumbStart : image.size;
  return end < b.stitchStart ? b.stitchStart : end;
}

// Bytes 0x80 to 0xFD begin a 2-byte step holding a 12-bit signed value, e.g. 0x87 0xD0 gives 0x7D0
// = 2000 and 0x8F 0xFF gives -1. The first byte is returned for its flag bits. Returns false when
// the bytes run out.
bool DecodePecStep(ByteView image, size_t pos, size_t end, int32_t* value, bool* isLong,
                   uint8_t* high, size_t* length) {
  if (pos >= end || pos >= image.size) return false;
  uint8_t b = image.data[pos];
  if (b >= 0x80 && b < 0xFE) {
    if (pos + 1 >= end || pos + 1 >= image.size) return false;
    int32_t v = int32_t((uint32_t(b & 0x0F) << 8) | image.data[pos + 1]);
    *value = v >= 0x800 ? v - 0x1000 : v;
    *isLong = true;
    *high = b;
    *length = 2;
    return true;
  }
  // One byte: 7-bit two's complement (0xFE and 0xFF in a step read as -2 and -1).
  int32_t v = b & 0x7F;
  *value = v >= 0x40 ? v - 0x80 : v;
  *isLong = false;
  *high = 0;
  *length = 1;
  return true;
}

// Returns the default-constructed item at the end marks (0xFF, or 0x00 before 0xFF), on a
// truncated colour change and when a step cannot be decoded.
PecItem DecodePecItem(ByteView image, size_t pos, size_t end) {
  PecItem it;
  if (end > image.size) end = image.size;
  if (pos >= end) return it;
  const uint8_t* d = image.data;
  uint8_t b = d[pos];
  bool hasNext = pos + 1 < end;
  if (b == 0xFF || (b == 0x00 && hasNext && d[pos + 1] == 0xFF)) return it;
  if (b == 0xFE && hasNext && d[pos + 1] == 0xB0) {
    if (pos + 2 >= end) return it;
    it.kind = PecItemKind::ColourChange;
    it.length = 3;
    return it;
  }
  // The two-byte change form is only B0 01 or B0 02.
  if (b == 0xB0 && hasNext && (d[pos + 1] == 0x01 || d[pos + 1] == 0x02)) {
    it.kind = PecItemKind::ColourChange;
    it.length = 2;
    return it;
  }
  size_t lx = 0, ly = 0;
  uint8_t hx = 0, hy = 0;
  if (!DecodePecStep(image, pos, end, &it.dx, &it.longX, &hx, &lx)) return PecItem{};
  if (!DecodePecStep(image, pos + lx, end, &it.dy, &it.longY, &hy, &ly)) return PecItem{};
  it.kind = PecItemKind::Stitch;
  // Flags are the 0x70 bits of either long step's first byte; short steps add none.
  it.flags = uint8_t((hx | hy) & 0x70);
  it.length = lx + ly;
  return it;
}

// Compares the low six bits of the first byte of each marker row with three patterns and returns
// the matching part, 1 to 3, or 0.
int PecThumbnailPart(const uint8_t* thumb) {
  static const char* const kMarks[] = {"::::*******:", ":***::::***:", ":*******::::"};
  char seen[kThumbMarkerRows];
  for (size_t r = 0; r < kThumbMarkerRows; ++r)
    seen[r] = char(thumb[(kThumbMarkerFirstRow + r) * kThumbRowBytes] & 0x3F);
  for (int p = 0; p < 3; ++p) {
    bool same = true;
    for (size_t r = 0; r < kThumbMarkerRows; ++r) same = same && seen[r] == kMarks[p][r];
    if (same) return p + 1;
  }
  return 0;
}

int PecDesignPart(ByteView image, const PecBlock& b) {
  int p = 0;
  // A matching thumbnail decides the part. Otherwise the part-number byte is used: a space means
  // none and n gives n + 1, so 0 gives part 1.
  if (image.has(b.thumbStart, kThumbBytes)) p = PecThumbnailPart(image.data + b.thumbStart);
  if (p == 0) {
    uint8_t n = image.at(b.offset + kBlkPartNumber, ' ');
    p = n == ' ' ? 0 : n + 1;
  }
  return p;
}

int32_t PecPartOffsetY(int part, bool smallHoop) {
  constexpr int32_t kStep = 600, kStepSmallHoop = 360;
  const int32_t step = smallHoop ? kStepSmallHoop : kStep;
  // For example, part 3 in the small hoop gives 720; parts other than 2 and 3 give 0.
  return part == 2 ? step : part == 3 ? 2 * step : 0;
}

}  // namespace svx

using namespace svx;

// Checks the header only: at least 16 bytes, "#pec" in any case, "LA" at the block, and a
// thumbnail offset inside the file.
extern "C" int ValidatePecFile(const uint8_t* data, size_t size) {
  ByteView f{data, size};
  if (!f.has(0, 16)) return failWith(kErrShortHeader);
  if (!f.equalsNoCase(0, "#pec", 4)) return failWith(kErrNotPec);
  if (!f.equals(kPecFileBlock, "LA", 2)) return failWith(kErrNoLabel);
  constexpr size_t kSection = kPecFileBlock + kSecStart;  // 520
  uint32_t thumb = 0;
  if (!f.has(kSection, 5) || !f.u24le(kSection + 2, &thumb)) return failWith(kErrShortHeader);
  // For example, a masked offset of 1000 plus 520 is 1520, which fails for a 1400-byte file.
  return uint64_t(thumb & kOffsetMask22) + kSection > size ? failWith(kErrOffsetBeyondEnd) : 0;
}

// Counts each x/y step pair in raw stitch bytes. FE B0 changes are skipped uncounted, and other
// bytes are read as steps. Counting stops at an end mark or a truncated step.
extern "C" int CountPecRecords(const uint8_t* data, size_t length) {
  ByteView v{data, length};
  int count = 0;
  size_t pos = 0;
  while (pos < length) {
    uint8_t b = data[pos];
    if (b == 0xFF || (b == 0x00 && pos + 1 < length && data[pos + 1] == 0xFF)) break;
    if (b == 0xFE && pos + 1 < length && data[pos + 1] == 0xB0) {
      pos += 3;
      continue;
    }
    int32_t value;
    bool isLong;
    uint8_t high;
    size_t lx = 0, ly = 0;
    if (!DecodePecStep(v, pos, length, &value, &isLong, &high, &lx)) break;
    if (!DecodePecStep(v, pos + lx, length, &value, &isLong, &high, &ly)) break;
    pos += lx + ly;
    ++count;
  }
  return count;
}
