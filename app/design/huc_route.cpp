// The route from any design type into HUC.
#include "design/huc_route.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/pec_route.h"
#include "design/pec_writer.h"
#include "plat/malloc_buffer.h"

namespace svx {
namespace {

// A HUC design as it is, once its block table has been found inside it.
int copyHuc(const char* inPath, const uint8_t* inImage, uint32_t inSize, uint8_t** out, uint32_t* outSize) {
  ConverterInput input;
  if (int r = LoadConverterInput(kTypeHuc, inPath, inImage, inSize, &input); r < 0) return r;
  HucHeader h;
  if (!ParseHucHeader(input.in, &h)) return RefuseConversion(kConvInvalidInput, "its block table lies beyond the end");
  *out = static_cast<uint8_t*>(std::malloc(input.in.size ? input.in.size : 1));
  if (!*out) return kConvNoMemory;
  if (input.in.size) std::memcpy(*out, input.in.data, input.in.size);
  *outSize = uint32_t(input.in.size);
  return int(h.units);
}

// Into PEC by the type's route, then PEC2HUC on the result.
int viaPec(const char* inPath, const uint8_t* inImage, uint32_t inSize, uint8_t** out, uint32_t* outSize) {
  MallocBuffer<> pec;
  uint32_t pecSize = 0;
  if (int r = ConvertDesignToPec(nullptr, &pec.p, &pecSize, inPath, inImage, inSize); r < 0) return r;
  return PEC2HUC(nullptr, out, outSize, inPath, pec.p, pecSize);
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int ConvertDesignToHuc(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                                  const uint8_t* inImage, uint32_t inSize) {
  const DesignTypeInfo* t = RouteTypeOf(inPath);
  if (!t) return kConvUnsupported;
  uint8_t* huc = nullptr;
  uint32_t size = 0;
  int r;
  if (t->code == kTypeHuc) {
    r = copyHuc(inPath, inImage, inSize, &huc, &size);
    // Beside the input would be the input itself: there is nothing to write.
    if (r >= 0 && !outBuf && !outPath) {
      std::free(huc);
      return r;
    }
  } else if (t->info == InfoRoute::ToHucInfo && t->converter) {
    r = t->converter(nullptr, &huc, &size, inPath, inImage, inSize);
  } else {
    r = viaPec(inPath, inImage, inSize, &huc, &size);
  }
  if (r < 0) {
    std::free(huc);
    return r;
  }
  if (!huc) return kConvNoMemory;
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "huc", huc, size, r);
}
