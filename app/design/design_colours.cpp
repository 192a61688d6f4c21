// The design colour items "Color%d" that dialogs show.
#include <cstdio>
#include <cstdlib>

#include "design/design_info.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pes_format.h"
#include "design/thread_colours.h"

// The PCS module's palette reader, when it is linked in: RGB triples of up to max colour blocks;
// the number of blocks.
extern "C" int PcsBlockColours(const char* path, uint8_t* rgb, uint32_t max) __attribute__((weak));

namespace {

void setColour(HQUIB h, uint32_t i, svx::Rgb c) {
  char tag[24], value[16];
  std::snprintf(tag, sizeof tag, "Color%u", i);
  std::snprintf(value, sizeof value, "%d", int(svx::ColourValue(c)));
  quibSetString(h, tag, value);
}

// The colour list of the first design of a PES or PEC file (or of the PEC image the type's
// converter makes), through the Brother palette.
int pecListColours(HQUIB h, const char* path, const svx::DesignTypeInfo* t) {
  uint8_t* data = nullptr;
  uint32_t size = 0, detected = svx::kTypePec;
  if (t->code == svx::kTypePes || t->code == svx::kTypePec) {
    if (LoadDesignFile(path, &data, &size, svx::kLoadPesOrPec, &detected) < 0) return 0;
  } else if (!t->converter || t->converter(nullptr, &data, &size, path, nullptr, 0) < 0) {
    std::free(data);
    return 0;
  }
  svx::ByteView v{data, size};
  size_t block = detected == svx::kTypePes ? svx::PesPecOffset(v) : svx::kPecFileBlock;
  svx::PecBlock b;
  int n = 0;
  if (svx::ParsePecBlock(v, block, &b) == 0)
    for (uint32_t i = 0; i < b.colourBlocks; ++i, ++n) setColour(h, i, svx::BrotherRgb(svx::PecColourEntry(b, i)));
  std::free(data);
  return n;
}

}  // namespace

// Sets "Color%d" for each colour block; the number set. Sources that belong to formats whose
// modules are not linked in set nothing.
extern "C" int GetDesignColours(HQUIB h, const char* path) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(path ? path : "");
  if (!t) return 0;
  switch (t->colours) {
    case svx::ColourSource::PecList:
    case svx::ColourSource::CompanionFile:  // the converter matches the companion colours
      return pecListColours(h, path, t);
    case svx::ColourSource::PcsPalette: {
      uint8_t rgb[3 * 256];
      int n = PcsBlockColours ? PcsBlockColours(path, rgb, 256) : 0;
      n = n < 0 ? 0 : n > 256 ? 256 : n;
      for (int i = 0; i < n; ++i) setColour(h, uint32_t(i), svx::Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
      return n;
    }
    case svx::ColourSource::BrotherDefault: {
      int n = quibGetNumeric(h, "colors");
      for (int i = 0; i < n; ++i) setColour(h, uint32_t(i), svx::BrotherRgb(i + 1));
      return n > 0 ? n : 0;
    }
    default:
      return 0;
  }
}
