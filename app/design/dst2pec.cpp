// DST: 512-byte header of text lines, then 3-byte ternary records.
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"

namespace {

// Unlike DSB and DSZ, changeNeedsMove is left off here, so a DST colour change counts even when
// the design sits at its origin.
const svx::TernaryFormat kDst = {.name = "DST2PEC", .type = svx::kTypeDst, .decode = svx::DecodeDstRecord,
                                 .start = svx::RecordsAfterHeader, .dstHeader = true, .companionColours = true};

}  // namespace

extern "C" int DST2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  // The shared ternary converter reads the header, scans the records and writes the PEC image; its
  // result is returned unchanged.
  return svx::ConvertTernary(kDst, outPath, outBuf, outSize, inPath, inImage, inSize);
}
