// The route from any design type into HUC, the one way the writers of machine formats and the
// Viking-family cards get a design as a HUC image.
#pragma once

#include <cstdint>

extern "C" {
// Any design as a HUC image, through the type that the extension of inPath names: a HUC design
// passes unchanged; a type with a converter into HUC takes it; every other type goes into PEC
// (ConvertDesignToPec) and then through PEC2HUC. Follows the converter call: the image is read
// from inImage when given, else from inPath; it is handed over in *outBuf (the caller frees it),
// or written to outPath, or beside the input with the extension "huc" (never over a HUC input).
// The number of stitch units, or a ConversionResult; ConversionProblem tells why in words.
int ConvertDesignToHuc(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize);
}
