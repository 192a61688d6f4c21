// The HUC converter: a HUC image into a PEC file image, placed in the smallest hoop that holds
// the design centred on its origin.
#pragma once

#include <cstdint>

#include "design/conversion.h"

extern "C" {
// Follows the converter call (output path or none, place for the output buffer or none, place
// for its size, input path, input image or none, input size). Result: the number of stitch
// records written, or -1 the load failed, -2 no memory, -3 the output cannot be created,
// kConvInvalidInput (a block runs past the image), kConvOverflow (message 138 recorded).
svx::ConverterCall HUC2PEC;
}
