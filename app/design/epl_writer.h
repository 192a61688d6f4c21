// The EPL writer: a HUC image into the EPL design form the Happy card takes, the inverse of the
// EPL reader (epl2huc.cpp), with its pictures drawn from the stitches.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/bytes.h"

namespace svx {

// Writes the EPL image of a HUC image. 0, or -1 when the HUC image cannot be read or its
// stream would pass the 24-bit record count of the card.
int HucToEpl(ByteView huc, std::vector<uint8_t>* epl);

}  // namespace svx
