// The route from any design type into PEC, the one way every part that needs a design as a PEC
// file image gets it: PES conversion, thumbnails, rendering, the command line.
#pragma once

#include <cstdint>
#include <vector>

#include "design/conversion.h"
#include "design/design_types.h"

namespace svx {

// The converters that take a design of this type into a PEC file image, in the order they run:
// the type's own PEC converter where it has one besides (JEF, SEW), else its converter, followed
// by the HUC converter when that one leads into HUC. Empty for PES and PEC, whose blocks are
// taken as they are.
std::vector<DesignConverter> PecRouteOf(const DesignTypeInfo& t);

// The start of a route's entry point: clears the thread's last problem and design error and
// gives the design type that the extension of inPath names, or nullptr with the refusal recorded.
const DesignTypeInfo* RouteTypeOf(const char* inPath);

// Runs converters in turn, each on the output of the one before; the first on the input image,
// or on the file at inPath when none is given. The last one's result (>= 0) with its output in
// *out (malloc'd, the caller's), or the first negative result.
int RunConverterChain(const std::vector<DesignConverter>& chain, const char* inPath, const uint8_t* inImage,
                      uint32_t inSize, uint8_t** out, uint32_t* outSize);

}  // namespace svx

extern "C" {
// Any design as a PEC file image ("#PEC0001", then the block; a PES file gives its PEC part with
// every design in it), through the route of the type that the extension of inPath names. Follows
// the converter call: the image is read from inImage when given, else from inPath; it is handed
// over in *outBuf (the caller frees it), or written to outPath, or beside the input with the
// extension "pec". The result of the last converter (0 for PES and PEC), or a ConversionResult:
// kConvUnsupported when no design type or route matches, kConvInvalidInput when the result holds
// no readable PEC block. ConversionProblem tells why in words.
int ConvertDesignToPec(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize);
}
