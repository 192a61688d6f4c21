// Measuring designs from their PEC blocks.
#include "design/design_measure.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "design/design_errors.h"
#include "design/pec_format.h"
#include "design/pes_format.h"

// The PES writing module's join of a split design, when it is linked in (converter call).
extern "C" int MergeSplitDesign(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                                const uint8_t* inImage, uint32_t inSize) __attribute__((weak));

namespace svx {
namespace {

int mergeThroughPesModule(const uint8_t* pes, uint32_t size, uint8_t** pec, uint32_t* pecSize) {
  // Gives -1 when the PES module is not linked in; MeasureDesign then measures the parts one by
  // one.
  return MergeSplitDesign ? MergeSplitDesign(nullptr, pec, pecSize, nullptr, pes, size) : -1;
}

MergeDesignFn mergeDesign = mergeThroughPesModule;

// The height the parts of a multi-position design add.
constexpr int32_t kPartExtra = 1200, kPartExtraSmallHoop = 720;
constexpr uint32_t kSmallHoopWidthMm = 100, kSmallHoopDesignWidth = 1000;

// Shared by every block of one measurement, so the colours, extents and stitch count add up across
// designs.
struct Walk {
  DesignMeasure* m;
  std::bitset<256> used;
  bool any = false;          // a stitch record was seen
  bool haveColour = false;
  uint8_t current = 0;
  // Positions in 64 bits: a long crafted file cannot overflow them.
  int64_t minx = INT32_MAX, miny = INT32_MAX, maxx = 0, maxy = 0;
};

// Positions are kept in 64 bits and cut to the 32-bit range only when stored.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// countStop is false only for the first design's opening colour. Every later block start and
// colour change counts a stop, but a change counts only when the colour differs. For colours 5, 5,
// 7 that gives 2 stops and 1 change.
void useColour(Walk& w, uint8_t c, bool countStop) {
  if (countStop) {
    ++w.m->stops;
    if (w.haveColour && c != w.current) ++w.m->changes;
  }
  w.current = c;
  w.haveColour = true;
  w.used.set(c);
}

void measureBlock(ByteView img, const PecBlock& b, uint32_t index, int32_t y0, Walk& w) {
  const size_t end = PecStitchEnd(img, b);
  size_t pos = b.stitchStart;
  // The first item is decoded only to see whether the block is empty; pos does not move, so the
  // loop decodes it again. An empty block adds no colour.
  PecItem first = DecodePecItem(img, pos, end);
  if (first.kind != PecItemKind::End) useColour(w, PecColourEntry(b, 0), index > 0);
  uint32_t colourBlock = 0;
  // x restarts at 0 in each block, while y starts at the part's offset.
  int64_t x = 0, y = y0;
  while (pos < end) {
    PecItem it = DecodePecItem(img, pos, end);
    if (it.kind == PecItemKind::End) break;
    pos += it.length;
    if (it.kind == PecItemKind::ColourChange) {
      useColour(w, PecColourEntry(b, ++colourBlock), true);
      continue;
    }
    x += it.dx;
    y += it.dy;
    // Every non-colour-change item counts as a stitch. The start is set only by the first item of
    // the first design.
    if (w.m->stitches++ == 0 && index == 0) {
      w.m->startx = clamp32(x);
      w.m->starty = clamp32(y);
    }
    w.any = true;
    w.minx = std::min(w.minx, x); w.miny = std::min(w.miny, y);
    w.maxx = std::max(w.maxx, x); w.maxy = std::max(w.maxy, y);
  }
  // Each block overwrites these values, so the end is the last block's final position.
  w.m->endx = clamp32(x);
  w.m->endy = clamp32(y);
}

int measureBlocks(ByteView img, size_t first, uint32_t count, DesignMeasure* m) {
  Walk w;
  w.m = m;
  PecBlock b;
  uint32_t headerWidth = 0, headerHeight = 0;
  for (uint32_t d = 0; d < count; ++d) {
    uint32_t err = d == 0 ? ParsePecBlock(img, first, &b)
                          : (b.next >= img.size ? kErrOffsetBeyondEnd : ParsePecBlock(img, size_t(b.next), &b));
    if (err) return failWith(d == 0 ? err : kErrOffsetBeyondEnd);
    headerWidth = b.width;
    headerHeight = b.height;
    int p = PecDesignPart(img, b);
    // For a multi-position design, a small hoop is judged from the header's width in mm; otherwise
    // it is judged from the block width.
    bool small = m->multiPosition ? m->hoopWidth == kSmallHoopWidthMm : b.width == kSmallHoopDesignWidth;
    int32_t y0 = PecPartOffsetY(p, small);
    m->largestPart = std::max(m->largestPart, p);
    measureBlock(img, b, d, y0, w);
  }
  // With no stitches, the extents become 0 instead of staying at INT32_MAX.
  if (!w.any) w.minx = w.miny = w.maxx = w.maxy = 0;
  m->minx = clamp32(w.minx);
  m->miny = clamp32(w.miny);
  m->maxx = clamp32(w.maxx - w.minx);
  m->maxy = clamp32(w.maxy - w.miny);
  m->colors = int32_t(w.used.count());
  int32_t h = int32_t(headerHeight);
  // Example: a header height of 1000 with largest part 2 and width 1000 gives 1720. The result
  // counts only when it is larger than the measured extent.
  if (m->multiPosition && !m->merged)
    h += m->hoopWidth == kSmallHoopWidthMm ? kPartExtraSmallHoop : kPartExtra;
  else if (m->largestPart > 1)
    h += headerWidth == kSmallHoopDesignWidth ? kPartExtraSmallHoop : kPartExtra;
  m->width = headerWidth == 0 ? m->maxx : std::max<int32_t>(m->maxx, int32_t(headerWidth));
  m->height = h == 0 ? m->maxy : std::max<int32_t>(m->maxy, h);
  return 0;
}

}  // namespace

void SetMergeDesignFunction(MergeDesignFn fn) { mergeDesign = fn ? fn : mergeThroughPesModule; }

int MeasureDesign(ByteView image, DesignMeasure* out) {
  DesignMeasure m;
  if (image.equals(0, "#PES", 4)) {
    m.pes = true;
  } else if (!image.equals(0, "#PEC", 4)) {
    return -6;
  }
  // The version bytes are copied only when all four are present; a shorter image leaves the
  // version empty.
  std::memcpy(m.version, image.data + 4, image.has(4, 4) ? 4 : 0);
  if (!m.pes) {
    int r = measureBlocks(image, kPecFileBlock, 1, &m);
    *out = m;
    return r;
  }
  m.designs = PesDesignCount(image);
  m.multiPosition = GetPesHoopInfo(image.data, image.size, &m.hoopWidth, &m.hoopHeight) == 1;
  const uint32_t pec = PesPecOffset(image);
  // A split "0060" design is measured as the one design its parts make.
  PecBlock firstBlock;
  // Merging is tried only for version 60 with more than one design whose first block parses and
  // carries 0xFF in its merge flag.
  if (mergeDesign && PesVersion(image) == 60 && m.designs > 1 && ParsePecBlock(image, pec, &firstBlock) == 0 &&
      image.data[pec + kBlkMergeFlag] == 0xFF) {
    uint8_t* merged = nullptr;
    uint32_t mergedSize = 0;
    if (mergeDesign(image.data, uint32_t(image.size), &merged, &mergedSize) >= 0 && merged) {
      m.merged = true;
      // The merged buffer is measured as a single PEC file and then freed. If merging fails, any
      // buffer it left is freed and the parts are measured separately.
      int r = measureBlocks(ByteView{merged, mergedSize}, kPecFileBlock, 1, &m);
      std::free(merged);
      *out = m;
      return r;
    }
    std::free(merged);
  }
  int r = measureBlocks(image, pec, m.designs, &m);
  *out = m;
  return r;
}

}  // namespace svx
