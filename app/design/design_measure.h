// Measuring a PES or PEC design: the values behind the design information items.
#pragma once

#include <cstdint>

#include "plat/bytes.h"

namespace svx {

struct DesignMeasure {
  int32_t minx = 0, miny = 0;     // smallest x and y reached
  int32_t maxx = 0, maxy = 0;     // extents: largest minus smallest
  int32_t width = 0, height = 0;
  int32_t startx = 0, starty = 0; // after the first record
  int32_t endx = 0, endy = 0;     // final position
  int32_t stitches = 0;           // records decoded, jumps and trims included
  int32_t colors = 0;             // distinct colour indices used
  int32_t stops = 0;              // colour changes
  int32_t changes = 0;            // colour changes to a different index
  uint32_t designs = 1;           // designs in the file
  bool pes = false;               // a PES file (else PEC)
  bool multiPosition = false;     // the PES header marks a multi-position design
  bool merged = false;            // the parts were joined before measuring
  uint32_t hoopWidth = 0, hoopHeight = 0;  // from a PES header (mm)
  int largestPart = 0;
  char version[5] = {};           // bytes 4..7 of the file
};

// Joins the parts of a multi-position "0060" design into one PEC file image (malloc'd). By
// default the PES writing module's MergeSplitDesign, when linked in; the setter replaces it
// (null restores the default). A negative result measures the parts one by one.
using MergeDesignFn = int (*)(const uint8_t* pes, uint32_t size, uint8_t** pec, uint32_t* pecSize);
void SetMergeDesignFunction(MergeDesignFn fn);

// Measures every design of a PES or PEC image. 0, -6 when the image is neither "#PES" nor
// "#PEC", or -1 with the last error set (0x400000A3 when a block or the walk to the next
// design leaves the data).
int MeasureDesign(ByteView image, DesignMeasure* out);

}  // namespace svx
