// TAP: DST records without a header, from the first byte.
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"

namespace {

size_t tapRecordStart(svx::ByteView) { return 0; }

const svx::TernaryFormat kTap = {
    "tap2PEC", svx::kTypeTap, svx::DecodeDstRecord, tapRecordStart,
    /*dstHeader*/ false, "Happy", /*changeNeedsMove*/ true, /*companion*/ true, /*needles*/ false,
    /*doubleBuffer*/ false};

}  // namespace

extern "C" int tap2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return svx::ConvertTernary(kTap, outPath, outBuf, outSize, inPath, inImage, inSize);
}
