// Turning a HUC image by quarter turns, the way the PEC rotation turns a design: each step
// (x, y) becomes (-y, x), so that width and height change places.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/bytes.h"

namespace svx {

// Writes the image turned by quarterTurns (any integer; taken modulo 4) into *out: every unit,
// long move, block start and the extents turned. A step that no longer fits its unit (a y of
// -128 turns into an x of 128) is split in two, and the block lengths follow. 0, or
// kConvInvalidInput when a block runs past the image, kHucTooLarge when the turned design no
// longer fits a HUC image.
int RotateHucQuarterTurns(ByteView huc, int quarterTurns, std::vector<uint8_t>* out);

}  // namespace svx
