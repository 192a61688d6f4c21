// PEC into HUC: the first design of a PEC file image (or of the PEC part of a PES image) as a
// HUC image. One HUC block per PEC colour block; runs of jumps and trims become one long move;
// the design origin is the centre of the stitches' extents, as the HUC converter expects when
// it centres a design in its hoop; block colours are the Viking entries nearest to the Brother
// threads; the hoop byte names the part of a multi-position design. docs/pec-to-huc.md.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

constexpr const char* kName = "PEC2HUC";
constexpr uint8_t kMoveFlags = 0x30;  // trim and jump bits of a long step
constexpr int kLastPart = 3;

// Where the block lies: behind "#PEC0001", or at the PEC offset of a PES image.
size_t blockOffset(ByteView in) {
  if (in.equalsNoCase(0, "#pes", 4)) return PesPecOffset(in);
  return kPecFileBlock;
}

uint8_t hucColour(const PecBlock& b, uint32_t k) {
  const Rgb c = BrotherRgb(PecColourEntry(b, k));
  return uint8_t(MatchPaletteColour(c.r, c.g, c.b, kPaletteViking));
}

bool isMove(const PecItem& it) { return (it.flags & kMoveFlags) != 0; }

// Visits every item from the stitch start to the end mark; visit(item) for each.
template <typename Visit>
void walkItems(ByteView in, const PecBlock& b, Visit visit) {
  const size_t end = PecStitchEnd(in, b);
  for (size_t pos = b.stitchStart; pos < end;) {
    const PecItem it = DecodePecItem(in, pos, end);
    if (it.kind == PecItemKind::End || it.length == 0) return;
    visit(it);
    pos += it.length;
  }
}

// The centre of the needle positions (PEC frame, from the stitch data's start).
void stitchCentre(ByteView in, const PecBlock& b, int64_t* cx, int64_t* cy) {
  int64_t x = 0, y = 0, lo[2] = {0, 0}, hi[2] = {0, 0};
  bool any = false;
  walkItems(in, b, [&](const PecItem& it) {
    if (it.kind != PecItemKind::Stitch) return;
    x += it.dx, y += it.dy;
    if (isMove(it)) return;
    if (!any) lo[0] = hi[0] = x, lo[1] = hi[1] = y, any = true;
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  });
  *cx = (lo[0] + hi[0]) / 2;
  *cy = (lo[1] + hi[1]) / 2;
}

int readPec(ByteView in, const char* inPath, HucWriter& w) {
  PecBlock b;
  if (uint32_t code = ParsePecBlock(in, blockOffset(in), &b); code != 0) return failWith(code);
  if (!inPath || !*inPath)
    w.label = HucLabelFromText(std::string(reinterpret_cast<const char*>(in.data + b.offset + kBlkLabelText), 8));
  const int part = PecDesignPart(in, b);
  if (part >= 1 && part <= kLastPart) w.hoop = uint8_t(kHucOrdinary + part);
  int64_t cx = 0, cy = 0;
  stitchCentre(in, b, &cx, &cy);
  w.x = -cx, w.y = -cy;
  uint32_t block = 0;
  HucBlock(w, hucColour(b, 0));
  walkItems(in, b, [&](const PecItem& it) {
    if (it.kind == PecItemKind::ColourChange) HucBlock(w, hucColour(b, ++block));
    else if (!isMove(it)) HucStitch(w, it.dx, it.dy);
    else if (it.dx != 0 || it.dy != 0) HucJump(w, it.dx, it.dy);  // a trim in place moves nothing
  });
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int PEC2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunHucConverter(kName, kLoadPesOrPec, readPec, outPath, outBuf, outSize, inPath, inImage, inSize);
}

extern "C" int PEC2HUCHoop(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                           const uint8_t* inImage, uint32_t inSize, int hoop) {
  if (hoop < 0 || hoop > kLastPart) return kHucBadMode;
  uint8_t* huc = nullptr;
  uint32_t size = 0;
  const int r = PEC2HUC(nullptr, &huc, &size, inPath, inImage, inSize);
  if (r < 0) return r;
  huc[kHucHoopAt] = uint8_t(kHucOrdinary + hoop);
  if (!outBuf && !outPath && (!inPath || !*inPath)) {
    std::free(huc);
    return kConvCannotWrite;
  }
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "huc", huc, size, r);
}
