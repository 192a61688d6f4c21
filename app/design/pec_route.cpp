// The route from any design type into PEC.
#include "design/pec_route.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "design/design_errors.h"
#include "design/huc2pec.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"

namespace svx {
namespace {

// The PEC part of a PES or PEC file behind the signature of a PEC file.
int pecPart(const DesignTypeInfo& t, const char* inPath, const uint8_t* inImage, uint32_t inSize, uint8_t** out,
            uint32_t* outSize) {
  ConverterInput input;
  if (int r = LoadConverterInput(t.code, inPath, inImage, inSize, &input); r < 0) return r;
  // For PES files the PEC part's offset comes from PesPecOffset; a PEC file's block already sits
  // right after its 8-byte signature. An offset below 8 or past the end is refused. An offset
  // equal to the size yields a bare signature, which ConvertDesignToPec then rejects through
  // ParsePecBlock.
  const size_t from = t.code == kTypePes ? PesPecOffset(input.in) : kPecFileBlock;
  if (from < kPecFileBlock || from > input.in.size)
    return RefuseConversion(kConvInvalidInput, "its PEC part lies outside the file");
  // The new image is the signature plus everything from the PEC part to the end of the input. For
  // example, a 0x3000-byte PES whose PEC part starts at 0x1000 gives n = 8 + 0x2000.
  const size_t n = kPecFileBlock + (input.in.size - from);
  *out = static_cast<uint8_t*>(std::malloc(n));
  if (!*out) return kConvNoMemory;
  // Only the 8 signature characters are copied, not the string's terminating zero.
  std::memcpy(*out, kPecSignature, kPecFileBlock);
  std::memcpy(*out + kPecFileBlock, input.in.data + from, input.in.size - from);
  *outSize = uint32_t(n);
  return 0;
}

}  // namespace

// The checks run in order: a type's own PEC converter wins, and a type with no converter yields an
// empty route.
std::vector<DesignConverter> PecRouteOf(const DesignTypeInfo& t) {
  if (t.toPec) return {t.toPec};
  if (!t.converter) return {};
  if (t.info == InfoRoute::ToHucInfo) return {t.converter, HUC2PEC};
  return {t.converter};
}

const DesignTypeInfo* RouteTypeOf(const char* inPath) {
  ClearConversionProblem();
  DesignSetLastError(0);
  // A null inPath is looked up as an empty path.
  const DesignTypeInfo* t = DesignTypeForPath(inPath ? inPath : "");
  // The refusal's return value is not used here; callers map the nullptr to kConvUnsupported
  // themselves.
  if (!t) RefuseConversion("not a known design type");
  return t;
}

int RunConverterChain(const std::vector<DesignConverter>& chain, const char* inPath, const uint8_t* inImage,
                      uint32_t inSize, uint8_t** out, uint32_t* outSize) {
  ClearConversionProblem();
  *out = nullptr;
  *outSize = 0;
  if (chain.empty()) return kConvUnsupported;
  // The first converter reads the caller's image (or the file), which this loop never frees.
  uint8_t* step = nullptr;  // the output of the converter before, input of the next
  uint32_t stepSize = 0;
  int r = 0;
  for (DesignConverter c : chain) {
    uint8_t* next = nullptr;
    uint32_t nextSize = 0;
    r = step ? c(nullptr, &next, &nextSize, inPath, step, stepSize)
             : c(nullptr, &next, &nextSize, inPath, inImage, inSize);
    // Each intermediate buffer is freed as soon as the next converter has consumed it, so at most
    // two buffers live at once.
    std::free(step);
    // A converter that reports success but hands back no buffer counts as out of memory.
    if (r >= 0 && !next) r = kConvNoMemory;
    if (r < 0) {
      std::free(next);
      return r;
    }
    step = next;
    stepSize = nextSize;
  }
  *out = step;
  *outSize = stepSize;
  // The last converter's result, which may be positive, is passed on unchanged.
  return r;
}

}  // namespace svx

using namespace svx;

extern "C" int ConvertDesignToPec(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                                  const uint8_t* inImage, uint32_t inSize) {
  const DesignTypeInfo* t = RouteTypeOf(inPath);
  if (!t) return kConvUnsupported;
  uint8_t* pec = nullptr;
  uint32_t size = 0;
  int r;
  // PES and PEC skip the converter chain and only have their PEC part copied behind a fresh
  // signature.
  if (t->code == kTypePes || t->code == kTypePec) {
    r = pecPart(*t, inPath, inImage, inSize, &pec, &size);
  } else {
    const std::vector<DesignConverter> chain = PecRouteOf(*t);
    if (chain.empty()) return RefuseConversion(kConvUnsupported, std::string("no route into PEC for ") + t->name + " designs");
    r = RunConverterChain(chain, inPath, inImage, inSize, &pec, &size);
  }
  if (r < 0) return r;
  PecBlock b;
  // Every route's result is checked at block offset 8 before it leaves. On failure the buffer was
  // never handed over, so it is freed here.
  if (ParsePecBlock(ByteView{pec, size}, kPecFileBlock, &b) != 0) {
    std::free(pec);
    return RefuseConversion(kConvInvalidInput, "no readable PEC block");
  }
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "pec", pec, size, r);
}
