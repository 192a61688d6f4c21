// DSZ: a DST-like 512-byte header, then records of y magnitude, x magnitude and flags.
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"

namespace {

// Sign quadrant (flag bits 5-6): 0 y negative, 1 both positive, 2 both negative, 3 x negative.
constexpr svx::MagnitudeRecord kDszRecord = {.flagsAt = 2, .yAt = 0, .xAt = 1, .jumpBit = 0x01, .changeBit = 0x02,
                                             .endFlags = 0x91, .skipFlags = 0x81,
                                             .xSign = {1, 1, -1, -1}, .ySign = {-1, 1, -1, 1}};

svx::TernaryRecord decodeDsz(svx::ByteView d, size_t pos) { return svx::DecodeMagnitudeRecord(kDszRecord, d, pos); }

const svx::TernaryFormat kDsz = {.name = "dsz2PEC", .type = svx::kTypeDsz, .decode = decodeDsz,
                                 .start = svx::RecordsAfterHeader, .dstHeader = true, .changeNeedsMove = true,
                                 .companionColours = true};

}  // namespace

extern "C" int dsz2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return svx::ConvertTernary(kDsz, outPath, outBuf, outSize, inPath, inImage, inSize);
}
