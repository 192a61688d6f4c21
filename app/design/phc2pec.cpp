// PHC, PHB and PHD packs: PEC stitch data of one or more designs behind a header with the
// design's extents and thumbnails. The designs are joined into one PEC image.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/byteio.h"
#include "design/converters.h"
#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/dst_family.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/thread_colours.h"

namespace {

using namespace svx;

// Header words (i16) of a "#phc" file: smallest x, largest x, smallest y, largest y. The
// header of the other families is longer by 36 bytes for each letter before 'C' (the same
// step as the end field that the signature check reads), and the words move with it.
constexpr size_t kPhcMinX = 60, kPhcMaxX = 62, kPhcMinY = 64, kPhcMaxY = 66;
constexpr size_t kFamilyStep = 36;

// The stitch data of a design follows one of these start markers and opens with a long
// record carrying the trim flag.
constexpr uint8_t kMarkerPhc[] = {0xB0, 0x01, 0xE0, 0x01};
constexpr uint8_t kMarkerPhb[] = {0xE0, 0x01, 0xB0, 0x01};
constexpr size_t kMarkerBytes = 4;
constexpr uint8_t kChange[] = {0xFE, 0xB0, 0x01};
constexpr uint32_t kMaxColourBlocks = 256;
constexpr uint32_t kDefaultColourCycle = 61;

// The design record's stored width and height follow 9 bytes after a u32 that counts the
// bytes from its end to the end of the file (as both sample packs lay it out). False when no
// such field is found.
constexpr size_t kStoredSizeAfterLength = 9;
constexpr uint32_t kStoredFullSize = 1000;

size_t lengthField(ByteView d, size_t from) {
  for (size_t at = from; d.has(at, 4); ++at) {
    uint32_t rest = 0;
    d.u32le(at, &rest);
    if (rest == d.size - at - 4) return at;
  }
  return SIZE_MAX;
}

bool storedSize(ByteView d, size_t field, uint32_t* w, uint32_t* h) {
  return field != SIZE_MAX && d.u16le(field + kStoredSizeAfterLength, w) &&
         d.u16le(field + kStoredSizeAfterLength + 2, h);
}

// The colour list just before that field: a count n, then n PEC colour indices. Used only when
// it names exactly the colour blocks found and every index is a palette index.
bool storedColours(ByteView d, size_t field, std::vector<uint8_t>* colours) {
  const size_t n = colours->size();
  if (field == SIZE_MAX || field < n + 1 || d.data[field - n - 1] != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (d.data[field - n + i] > kBrotherLargestWritten) return false;
  colours->assign(d.data + field - n, d.data + field);
  return true;
}

int32_t i16(ByteView d, size_t off) {
  uint32_t v = 0;
  d.u16le(off, &v);
  return int32_t(int16_t(uint16_t(v)));
}

bool opensDesign(ByteView d, size_t at) {
  if (!d.has(at, kMarkerBytes + 4)) return false;
  const uint8_t* p = d.data + at;
  const bool marker = std::memcmp(p, kMarkerPhc, kMarkerBytes) == 0 || std::memcmp(p, kMarkerPhb, kMarkerBytes) == 0;
  return marker && (p[4] & 0xF0) == 0x90 && (p[6] & 0xF0) == 0x90;
}

// The stitch bytes of a design from start up to its end code (or the end of the data).
size_t stitchEnd(ByteView d, size_t start, uint32_t* changes) {
  size_t pos = start;
  while (pos < d.size) {
    PecItem it = DecodePecItem(d, pos, d.size);
    if (it.kind == PecItemKind::End) break;
    if (it.kind == PecItemKind::ColourChange) ++*changes;
    pos += it.length;
  }
  return pos;
}

}  // namespace

extern "C" int PHC2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  ClearConversionProblem();
  uint8_t* loaded = nullptr;
  if (!inImage) {
    uint32_t detected = 0;
    if (LoadDesignFile(inPath, &loaded, &inSize, kTypePhc, &detected) < 0) return -1;
    inImage = loaded;
  }
  struct Free { uint8_t* p; ~Free() { std::free(p); } } guard{loaded};
  ByteView in{inImage, inSize};
  if (ValidatePhcFile(inImage, inSize) < 0) return -2;

  int letter = std::toupper(in.data[3]);
  if (letter == 'D') letter = 'C';
  const size_t shift = size_t('C' - letter) * kFamilyStep;  // letters 'B' to 'C' (checked above)
  if (!in.has(kPhcMinX + shift, 8)) return -2;
  const int32_t w = 2 * std::max(std::abs(i16(in, kPhcMinX + shift)), std::abs(i16(in, kPhcMaxX + shift)));
  const int32_t h = 2 * std::max(std::abs(i16(in, kPhcMinY + shift)), std::abs(i16(in, kPhcMaxY + shift)));

  // Every design record of the pack, in file order; a record's data never reaches past the file.
  std::vector<std::pair<size_t, size_t>> designs;
  uint32_t blocks = 0;
  for (size_t at = kPhcMaxY + 2 + shift; at + kMarkerBytes < in.size;) {
    if (!opensDesign(in, at)) { ++at; continue; }
    const size_t start = at + kMarkerBytes;
    uint32_t changes = 0;
    const size_t end = stitchEnd(in, start, &changes);
    designs.emplace_back(start, end);
    blocks += changes + 1;
    at = std::max(end, start + 1);
  }
  if (designs.empty()) return RefuseConversion("PHC2PEC: the pack holds no design");
  if (blocks > kMaxColourBlocks) return RefuseConversion("PHC2PEC: more than 256 colour blocks");

  std::vector<uint8_t> colours(blocks);
  for (uint32_t i = 0; i < blocks; ++i) colours[i] = uint8_t(i % kDefaultColourCycle + 1);
  const size_t field = lengthField(in, kPhcMaxY + 2 + shift);
  storedColours(in, field, &colours);
  size_t cap = kPecFileBlock + kBlkHeaderSize + kSecHeaderSize + 1 + kThumbBytes;
  for (auto& d : designs) cap += d.second - d.first + sizeof kChange;
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(cap));
  if (!buf) return -2;
  PecOut out{buf, cap};
  out.put(kPecSignature, kPecFileBlock);
  PecWriteBlockHeader(out, "design", colours.data(), colours.size());
  PecWriteSectionHeader(out, uint32_t(w), uint32_t(h));
  for (size_t i = 0; i < designs.size(); ++i) {
    if (i > 0) out.put(kChange, sizeof kChange);
    out.put(in.data + designs[i].first, designs[i].second - designs[i].first);
  }
  out.put(uint8_t(0xFF));
  const size_t afterEnd = out.len;
  out.put(PecFrame(kFramePlain), kThumbBytes);
  if (out.overflow) {
    std::free(buf);
    return ReportConverterOverflow("PHC2PEC", cap, out.len, inPath);
  }
  PecSetThumbOffset(buf, kPecFileBlock, afterEnd);
  // A design not stored at the full 1000 x 1000 takes the size it really covers.
  uint32_t sw = 0, sh = 0;
  DesignMeasure m;
  if (storedSize(in, field, &sw, &sh) && !(sw == kStoredFullSize && sh == kStoredFullSize) &&
      MeasureDesign(ByteView{buf, out.len}, &m) == 0) {
    ByteSpan span{buf, out.len};
    span.put16le(kPecFileBlock + kSecWidth, uint32_t(m.maxx));
    span.put16le(kPecFileBlock + kSecHeight, uint32_t(m.maxy));
  }
  RenderPecThumbnail(buf + afterEnd, kFramePlain, buf, afterEnd, -1);
  const int records = CountPecRecords(buf + kPecFileBlock + kSecStitches, afterEnd - kPecFileBlock - kSecStitches);
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "pec", buf, out.len, records);
}
