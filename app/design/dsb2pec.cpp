// DSB: a DST-like 512-byte header, then records of flags, y magnitude and x magnitude.
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"

namespace {

// Sign quadrant (flag bits 5-6): 0 y negative, 1 both negative, 2 both positive, 3 x negative.
constexpr svx::MagnitudeRecord kDsbRecord = {.flagsAt = 0, .yAt = 1, .xAt = 2, .jumpBit = 0x01, .changeBit = 0x08,
                                             .endFlags = 0xF8, .skipFlags = 0xE0,
                                             .xSign = {1, -1, 1, -1}, .ySign = {-1, -1, 1, 1}};

svx::TernaryRecord decodeDsb(svx::ByteView d, size_t pos) { return svx::DecodeMagnitudeRecord(kDsbRecord, d, pos); }

const svx::TernaryFormat kDsb = {.name = "DSB2PEC", .type = svx::kTypeDsb, .decode = decodeDsb,
                                 .start = svx::RecordsAfterHeader, .dstHeader = true, .changeNeedsMove = true,
                                 .companionColours = true};

}  // namespace

extern "C" int DSB2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return svx::ConvertTernary(kDsb, outPath, outBuf, outSize, inPath, inImage, inSize);
}
