// Needle positions of designs for the card families with design forms of their own.
#include "cards/card_needles.h"

#include <algorithm>
#include <cstdlib>

#include "design/conversion.h"
#include "design/huc_route.h"
#include "design/pec_format.h"
#include "design/pec_route.h"
#include "design/render.h"

namespace svx::cards {
namespace {

// Bits of a long step's high byte that make it a move without sewing (trim, jump).
constexpr uint8_t kMoveFlags = 0x30;
// A PES image may hold many designs; the walk gives up after this many blocks.
constexpr uint32_t kMaxBlocks = 4096;

void walkBlock(ByteView pec, const PecBlock& b, NeedlePath* out) {
  const uint32_t firstBlock = uint32_t(out->blockColours.size());
  for (uint32_t k = 0; k < std::max<uint32_t>(b.colourBlocks, 1); ++k)
    out->blockColours.push_back(BrotherRgb(PecColourEntry(b, k)));
  uint32_t block = firstBlock;
  int64_t x = 0, y = 0;
  const size_t end = PecStitchEnd(pec, b);
  for (size_t pos = b.stitchStart; pos < end;) {
    const PecItem item = DecodePecItem(pec, pos, end);
    if (item.kind == PecItemKind::End || item.length == 0) break;
    pos += item.length;
    if (item.kind == PecItemKind::ColourChange) {
      // A change past the colour list opens a block of the last colour.
      if (++block >= out->blockColours.size()) out->blockColours.push_back(out->blockColours.back());
      continue;
    }
    x += item.dx, y += item.dy;
    NeedlePoint p;
    p.x = int32_t(std::clamp<int64_t>(x, -0x7FFFFF, 0x7FFFFF));
    p.y = int32_t(std::clamp<int64_t>(y, -0x7FFFFF, 0x7FFFFF));
    p.jump = (item.flags & kMoveFlags) != 0;
    p.block = block;
    out->points.push_back(p);
  }
}

void measure(NeedlePath* out) {
  if (out->points.empty()) return;
  out->minx = out->maxx = out->points[0].x;
  out->miny = out->maxy = out->points[0].y;
  out->stitches = 0;
  for (const NeedlePoint& p : out->points) {
    out->minx = std::min(out->minx, p.x), out->maxx = std::max(out->maxx, p.x);
    out->miny = std::min(out->miny, p.y), out->maxy = std::max(out->maxy, p.y);
    if (!p.jump) ++out->stitches;
  }
}

}  // namespace

bool NeedlePathOfPec(ByteView pec, NeedlePath* out) {
  *out = NeedlePath{};
  PecBlock b;
  if (ParsePecBlock(pec, kPecFileBlock, &b) != 0) return false;
  for (uint32_t n = 0; n < kMaxBlocks; ++n) {
    walkBlock(pec, b, out);
    if (b.next >= pec.size || ParsePecBlock(pec, size_t(b.next), &b) != 0) break;
  }
  measure(out);
  return true;
}

bool NeedlePathOfHuc(ByteView huc, NeedlePath* out) {
  *out = NeedlePath{};
  StitchTrace t;
  if (TraceHucImage(huc, false, &t) != 0) return false;
  for (const TracePoint& p : t.points) {
    while (out->blockColours.size() <= p.block)
      out->blockColours.push_back(p.colour < t.palette.size() ? t.palette[p.colour] : Rgb{0, 0, 0});
    // The pen's place at a block's start is reached without sewing.
    out->points.push_back({p.x, p.y, p.kind != TraceKind::Line, p.block});
  }
  measure(out);
  return true;
}

bool ReadNeedlePath(const std::string& path, NeedleRoute route, NeedlePath* out, std::string* why) {
  ClearConversionProblem();
  const bool huc = route == NeedleRoute::Huc;
  uint8_t* image = nullptr;
  uint32_t size = 0;
  const int r = (huc ? ConvertDesignToHuc : ConvertDesignToPec)(nullptr, &image, &size, path.c_str(), nullptr, 0);
  const ByteView v{image, size};
  const bool read = r >= 0 && image && (huc ? NeedlePathOfHuc(v, out) : NeedlePathOfPec(v, out));
  std::free(image);
  if (!read) {
    if (why) *why = ConversionProblem("the design cannot be converted", path);
    return false;
  }
  if (out->stitches == 0) {
    if (why) *why = "the design holds no stitch";
    return false;
  }
  return true;
}

}  // namespace svx::cards
