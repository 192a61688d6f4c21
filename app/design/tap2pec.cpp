// TAP: DST records without a header, from the first byte.
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"

namespace {

// Describes TAP to the shared ternary converter: records are decoded by the DST decoder from the
// first byte, since TAP has no header, and the design gets the fixed label "Happy".
const svx::TernaryFormat kTap = {.name = "tap2PEC", .type = svx::kTypeTap, .decode = svx::DecodeDstRecord,
                                 .start = svx::RecordsFromStart, .fixedLabel = "Happy", .changeNeedsMove = true,
                                 .companionColours = true};

}  // namespace

// Takes the same arguments as the other converters and leaves all the work to ConvertTernary with
// kTap.
extern "C" int tap2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return svx::ConvertTernary(kTap, outPath, outBuf, outSize, inPath, inImage, inSize);
}
