// Design information items, design extents and the PES header table.
#include "design/design_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/design_errors.h"
#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "plat/malloc_buffer.h"

// The HUC module's design information, when it is linked in.
extern "C" int GetHucDesignInfo(HQUIB h, const char* path, const uint8_t* huc, uint32_t size) __attribute__((weak));

namespace svx {
namespace {

// Defaults to the weak GetHucDesignInfo, which is null when the HUC module is not linked in, so
// every caller checks hucInfo before calling it.
HucInfoFn hucInfo = GetHucDesignInfo;

// Sets every numeric item, then the version, then the name items. A PEC file gets only "Name101"
// holding the path. A PES file gets one item per design, each holding the path, a comma and the
// zero-based index: for two designs, "name101" gets "p,0" and "name102" gets "p,1".
void setInfoItems(HQUIB h, const char* path, const DesignMeasure& m) {
  const struct { const char* tag; int32_t value; } items[] = {
      {"minx", m.minx},     {"miny", m.miny},         {"maxx", m.maxx},     {"maxy", m.maxy},
      {"width", m.width},   {"height", m.height},     {"startx", m.startx}, {"starty", m.starty},
      {"endx", m.endx},     {"endy", m.endy},         {"Stitches", m.stitches}, {"colors", m.colors},
      {"stops", m.stops},   {"changes", m.changes},   {"Multi", m.designs > 1 ? 1 : 0},
  };
  for (const auto& it : items) quibSetNumeric(h, it.tag, it.value);
  quibSetString(h, "DesignVersion", m.version);
  std::string p = path ? path : "";
  if (!m.pes) {
    quibSetString(h, "Name101", p.c_str());
    return;
  }
  char tag[32];
  for (uint32_t d = 0; d < m.designs; ++d) {
    std::snprintf(tag, sizeof tag, "name1%02u", d + 1);
    quibSetString(h, tag, (p + "," + std::to_string(d)).c_str());
  }
}

// Converts through the type's own converter into a new buffer; -2 for a type without one.
int convert(const DesignTypeInfo* t, const char* path, uint8_t** out, uint32_t* size) {
  if (!t->converter) return -2;
  // The converter gets no output path, so its result is only the new buffer in *out and *size.
  int r = t->converter(nullptr, out, size, path, nullptr, 0);
  if (r < 0) {
    // Freed and nulled on failure so that the caller's buffer holds no freed pointer.
    std::free(*out);
    *out = nullptr;
  }
  return r;
}

}  // namespace

void SetHucDesignInfoFunction(HucInfoFn fn) { hucInfo = fn ? fn : GetHucDesignInfo; }

}  // namespace svx

using namespace svx;

extern "C" int GetPecDesignInfo(HQUIB h, const char* path, const uint8_t* image, uint32_t size) {
  MallocBuffer<> loaded;
  // loaded keeps any buffer read from path alive until return. The non-negative result is what a
  // successful call gives back.
  int result = ImageOrDesignFile(path, kLoadPesOrPec, &loaded, &image, &size);
  if (result < 0) return result;
  DesignMeasure m;
  int r = MeasureDesign(ByteView{image, size}, &m);
  if (r < 0) return r;
  setInfoItems(h, path, m);
  return result;
}

extern "C" int GetDesignInfo(HQUIB h, const char* path) {
  // Cleared first so that a route that fails or gives -2 leaves no stale version behind.
  quibSetString(h, "DesignVersion", "");
  const DesignTypeInfo* t = DesignTypeForPath(path ? path : "");
  if (!t) return -2;
  MallocBuffer<> buf;
  uint32_t size = 0;
  switch (t->info) {
    case InfoRoute::PecInfo:
      return GetPecDesignInfo(h, path, nullptr, 0);
    case InfoRoute::PhcThenPec: {
      char version[9] = {};
      FILE* f = std::fopen(path, "rb");
      if (!f) return failWith(kErrCannotOpen);
      // The file's first 8 bytes become the version. version[got] ends the string early when the
      // file is shorter than 8 bytes.
      size_t got = std::fread(version, 1, 8, f);
      std::fclose(f);
      version[got] = 0;
      int r = convert(t, path, &buf.p, &size);
      if (r < 0) return r;
      r = GetPecDesignInfo(h, path, buf.p, size);
      // Set after GetPecDesignInfo, because that call sets the version from the converted image,
      // and the file's own 8 bytes must win.
      quibSetString(h, "DesignVersion", version);
      return r;
    }
    case InfoRoute::ToPecInfo: {
      int r = convert(t, path, &buf.p, &size);
      if (r < 0) return r;
      r = GetPecDesignInfo(h, path, buf.p, size);
      // The converted image's version is not the file's own, so it is blanked.
      quibSetString(h, "DesignVersion", "");
      return r;
    }
    case InfoRoute::HucInfo:
      // Only the path is passed here, with no image.
      return hucInfo ? hucInfo(h, path, nullptr, 0) : -2;
    case InfoRoute::ToHucInfo: {
      if (!hucInfo) return -2;
      int r = convert(t, path, &buf.p, &size);
      return r < 0 ? r : hucInfo(h, path, buf.p, size);
    }
    case InfoRoute::None:
      break;
  }
  return -2;
}

namespace {

// Reduces a long step (big-endian, flag nibble kept) by delta; false when the result does not
// fit in the step's 12 bits or the step is not long.
bool reduceLongStep(ByteSpan img, size_t at, int32_t delta) {
  uint32_t raw = 0;
  // Refused unless the top bit marks a long step and the high byte is below 0xFE.
  if (!img.view().u16be(at, &raw) || (raw & 0x8000) == 0 || (raw >> 8) >= 0xFE) return false;
  int32_t v = int32_t(raw & 0x0FFF);
  // Sign-extends the 12-bit field. For raw 0x9FF0, v is 0xFF0, which becomes -16; with delta 10 it
  // becomes -26, stored as 0x9FE6 with the flag nibble 9 kept.
  if (v >= 0x800) v -= 0x1000;
  v -= delta;
  if (v < -2048 || v > 2047) return false;
  return img.put16be(at, (raw & 0xF000) | (uint32_t(v) & 0x0FFF));
}

}  // namespace

extern "C" int SetDesignExtents(HQUIB h, const char* path) {
  MallocBuffer<> data;
  uint32_t size = 0, detected = 0;
  if (LoadDesignFile(path, &data.p, &size, kLoadPesOrPec, &detected) < 0) return -6;
  ByteSpan img{data.p, size};
  // A PES file's PEC block lies where its header points; a PEC file's block sits at the fixed
  // place.
  const size_t block = detected == kTypePes ? PesPecOffset(img.view()) : kPecFileBlock;
  PecBlock b;
  if (ParsePecBlock(img.view(), block, &b) != 0 || b.olderLayout) return -6;
  if (detected == kTypePes) {
    // Versions without a known SewingArea place keep their header as it is.
    if (size_t at = PesSewingAreaOffset(img.view()); at != 0) img.put16le(at, 1);
  }
  const int32_t maxX = quibGetNumeric(h, "MaxX"), maxY = quibGetNumeric(h, "MaxY");
  const int32_t minX = quibGetNumeric(h, "MinX"), minY = quibGetNumeric(h, "MinY");
  // The part's own stacking offset is not in its stitches: take it out of the reduction.
  int p = PecDesignPart(img.view(), b);
  // Each stacked part is shifted by step for every part before it. Part 3 of a 1000-wide design is
  // shifted by 720, so y is reduced by minY - 720 instead of minY.
  int32_t step = b.width == 1000 ? 360 : 600;
  int32_t partOffset = p >= 2 ? step * (p - 1) : 0;
  img.put16le(block + kSecWidth, uint32_t(maxX));
  img.put16le(block + kSecHeight, uint32_t(maxY));
  // The first stitch's x and y steps are moved by the minimum, which shifts the whole design. Both
  // steps change only in memory, and a failure returns -6 before anything is written.
  if (!reduceLongStep(img, block + kSecStitches, minX) ||
      !reduceLongStep(img, block + kSecStitches + 2, minY - partOffset))
    return -6;
  // The quib values change only after the file is replaced, so a write failure (-3) leaves them as
  // they were.
  if (!WriteFileReplacing(path, data.p, size)) return -3;
  quibSetNumeric(h, "Width", maxX);
  quibSetNumeric(h, "Height", maxY);
  // The start and end are shifted by the same minimum as the stitches.
  quibSetNumeric(h, "StartX", quibGetNumeric(h, "StartX") - minX);
  quibSetNumeric(h, "StartY", quibGetNumeric(h, "StartY") - minY);
  quibSetNumeric(h, "EndX", quibGetNumeric(h, "EndX") - minX);
  quibSetNumeric(h, "EndY", quibGetNumeric(h, "EndY") - minY);
  return 0;
}
