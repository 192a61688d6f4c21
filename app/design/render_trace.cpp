// Reading the two pivot forms (PES/PEC blocks and HUC images) into the traces the renderers draw.
#include <algorithm>
#include <cstdlib>

#include "design/design_errors.h"
#include "design/huc_image.h"
#include "design/pec_format.h"
#include "design/pes_format.h"
#include "design/render.h"

// The PES writing module's join of a split design, when it is linked in (converter call).
extern "C" int MergeSplitDesign(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                                const uint8_t* inImage, uint32_t inSize) __attribute__((weak));

namespace svx {
namespace {

// y offsets of the parts of a multi-position design, and the height they add.
constexpr int32_t kPartOffset = 600, kPartOffsetSmallHoop = 360;
constexpr int32_t kPartExtra = 1200, kPartExtraSmallHoop = 720;
constexpr uint32_t kSmallHoopWidthMm = 100, kSmallHoopDesignWidth = 1000;
constexpr int kVersionSplit = 60;
constexpr uint8_t kMergeMark = 0xFF;
// Positions are kept within this reach so that any two differ by less than 2^31.
constexpr int64_t kReach = int64_t(1) << 30;

int32_t bounded(int64_t v) { return int32_t(std::clamp(v, -kReach, kReach)); }

// PEC_Rotated follows HoopWidth and HoopHeight, where the version has those fields; byte 20 is
// that flag only in the "0025" and "0030" layouts.
bool pesRotated(ByteView image) {
  const int v = PesVersion(image);
  size_t hoop = 0;
  if (v == 20) hoop = kPes0020HoopWidth;
  else if (v == 25 || v == 30) hoop = kPes0025HoopWidth;
  else if (size_t after = PesAfterStrings(image); after != 0) hoop = after + kPesAfterStringsHoopWidth;
  uint32_t flag = 0;
  return hoop != 0 && image.u16le(hoop + 4, &flag) && flag != 0;
}

struct Malloced {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~Malloced() { std::free(p); }
};

// The parts of a split "0060" design joined into one PEC image, when the PES module can do it.
bool mergedSplitDesign(ByteView image, size_t first, uint32_t designs, Malloced* pec) {
  if (designs < 2 || PesVersion(image) != kVersionSplit || image.at(first + kBlkMergeFlag) != kMergeMark) return false;
  if (!MergeSplitDesign || image.size > UINT32_MAX) return false;
  return MergeSplitDesign(nullptr, &pec->p, &pec->n, nullptr, image.data, uint32_t(image.size)) >= 0 && pec->p;
}

// Shifts the points so the smallest position is 0 and widens the declared size to the stitches.
void settle(StitchTrace* t, int32_t width, int32_t height) {
  t->width = std::max(width, 0);
  t->height = std::max(height, 0);
  if (t->points.empty()) return;
  int32_t minx = t->points[0].x, miny = t->points[0].y, maxx = minx, maxy = miny;
  for (const TracePoint& p : t->points) {
    minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  }
  for (TracePoint& p : t->points) p.x -= minx, p.y -= miny;
  t->width = std::max(t->width, maxx - minx);
  t->height = std::max(t->height, maxy - miny);
}

void brotherPalette(StitchTrace* t) {
  t->palette.clear();
  for (int i = 0; i < kBrotherEntries; ++i) t->palette.push_back(BrotherRgb(i));
}

// Appends the stitches of one PEC block, starting at (0, y).
void traceBlock(ByteView image, const PecBlock& b, int32_t y0, bool showJumps, uint32_t* block, StitchTrace* t) {
  uint32_t k = 0;  // colour block within this design
  int64_t x = 0, y = y0;
  bool fresh = true;
  const size_t end = PecStitchEnd(image, b);
  for (size_t pos = b.stitchStart; pos < end;) {
    const PecItem item = DecodePecItem(image, pos, end);
    if (item.kind == PecItemKind::End || item.length == 0) break;
    pos += item.length;
    if (item.kind == PecItemKind::ColourChange) {
      ++k, ++*block, fresh = true;
      continue;
    }
    if (item.dx == 0 && item.dy == 0) continue;
    x = bounded(x + item.dx), y = bounded(y + item.dy);
    TracePoint p;
    p.x = int32_t(x), p.y = int32_t(y);
    p.colour = PecColourEntry(b, std::min(k, b.colourBlocks - 1));  // past the list: the last colour
    p.block = *block;
    p.kind = fresh ? TraceKind::Fresh : (!showJumps && (item.longX || item.longY)) ? TraceKind::Jump : TraceKind::Line;
    fresh = false;
    t->points.push_back(p);
  }
}

}  // namespace

uint32_t TracePecImage(ByteView image, bool showJumps, StitchTrace* out) {
  *out = StitchTrace{};
  brotherPalette(out);
  const bool pes = image.equalsNoCase(0, "#PES", 4);
  const size_t first = pes ? PesPecOffset(image) : kPecFileBlock;
  const uint32_t designs = pes ? PesDesignCount(image) : 1;
  if (pes) {
    Malloced merged;
    if (mergedSplitDesign(image, first, designs, &merged)) return TracePecImage(ByteView{merged.p, merged.n}, showJumps, out);
  }
  uint32_t hoopWidth = 0, hoopHeight = 0;
  const bool multiPosition = pes && GetPesHoopInfo(image.data, image.size, &hoopWidth, &hoopHeight) == 1;
  PecBlock b;
  if (uint32_t e = ParsePecBlock(image, first, &b); e != 0) return e;
  int32_t width = int32_t(b.width), height = int32_t(b.height);
  if (multiPosition) height += hoopWidth == kSmallHoopWidthMm ? kPartExtraSmallHoop : kPartExtra;
  uint32_t block = 0;
  for (uint32_t d = 0; d < designs; ++d) {
    if (d > 0) {
      // The walk stops at the first design that does not lie within the data.
      if (b.next > image.size || ParsePecBlock(image, size_t(b.next), &b) != 0) break;
      ++block;
    }
    const bool small = multiPosition ? hoopWidth == kSmallHoopWidthMm : b.width == kSmallHoopDesignWidth;
    const int part = PecDesignPart(image, b);
    const int32_t y0 = part > 1 ? (part - 1) * (small ? kPartOffsetSmallHoop : kPartOffset) : 0;
    traceBlock(image, b, y0, showJumps, &block, out);
  }
  settle(out, width, height);
  out->turn = pes && designs >= 2 && pesRotated(image);
  return 0;
}

uint32_t TraceHucImage(ByteView image, bool showJumps, StitchTrace* out) {
  *out = StitchTrace{};
  for (int i = 0; i < kVikingEntries; ++i) out->palette.push_back(VikingRgb(i));
  HucHeader h;
  if (!ParseHucHeader(image, &h)) return kErrOffsetBeyondEnd;
  out->width = h.maxX - h.minX;
  out->height = h.maxY - h.minY;
  size_t at = h.dataAt;
  for (uint32_t b = 0; b < h.blocks; ++b) {
    const size_t entry = kHucHeaderSize + kHucEntrySize * b;
    uint32_t units = 0, sx = 0, sy = 0;
    image.u16be(entry + kHucEntryUnits, &units);
    image.u16be(entry + kHucEntryStartX, &sx);
    image.u16be(entry + kHucEntryStartY, &sy);
    const size_t end = at + 2 * size_t(units);
    if (end > image.size) return kErrOffsetBeyondEnd;
    TracePoint p;
    p.colour = MapHucToViking(image.at(entry + kHucEntryColour));
    p.block = b;
    int64_t x = int16_t(sx) - h.minX, y = int16_t(sy) - h.minY;
    p.x = int32_t(x), p.y = int32_t(y), p.kind = TraceKind::Fresh;
    out->points.push_back(p);
    while (at < end) {
      size_t used = 0;
      const bool longMove = image.data[at] == kHucEscape;
      const HucStep s = HucDecodeUnit(image.data, at, end, &used);
      if (used == 0) break;  // a long move cut off by the block's end
      at += used;
      if (!s.moves) continue;
      x = bounded(x + s.dx), y = bounded(y + s.dy);
      p.x = int32_t(x), p.y = int32_t(y);
      p.kind = longMove && !showJumps ? TraceKind::Jump : TraceKind::Line;
      out->points.push_back(p);
    }
    at = end;
  }
  return 0;
}

}  // namespace svx
