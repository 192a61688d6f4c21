// DSB: a DST-like 512-byte header, then records of flags, y magnitude and x magnitude.
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"

namespace {

using svx::RecKind;
using svx::TernaryRecord;

constexpr uint8_t kFlagJump = 0x01, kFlagChange = 0x08;
constexpr uint8_t kEndFlags = 0xF8, kSkipFlags = 0xE0;

// Sign quadrant (flag bits 5-6): 0 y negative, 1 both negative, 2 both positive, 3 x negative.
TernaryRecord decodeDsb(svx::ByteView d, size_t pos) {
  const uint8_t f = d.data[pos], ymag = d.data[pos + 1], xmag = d.data[pos + 2];
  TernaryRecord r;
  if (f == kEndFlags && ymag == 0 && xmag == 0) { r.kind = RecKind::End; return r; }
  if (f == kSkipFlags && ymag == 0 && xmag == 0) { r.kind = RecKind::Skip; return r; }
  const int quadrant = (f >> 5) & 3;
  r.dx = (quadrant == 1 || quadrant == 3) ? -xmag : xmag;
  r.dy = (quadrant == 0 || quadrant == 1) ? -ymag : ymag;
  r.kind = (f & kFlagChange) ? RecKind::Change : (f & kFlagJump) ? RecKind::Jump : RecKind::Stitch;
  return r;
}

size_t dsbRecordStart(svx::ByteView) { return svx::kTernaryHeaderSize; }

const svx::TernaryFormat kDsb = {
    "DSB2PEC", svx::kTypeDsb, decodeDsb, dsbRecordStart,
    /*dstHeader*/ true, nullptr, /*changeNeedsMove*/ true, /*companion*/ true, /*needles*/ false,
    /*doubleBuffer*/ false};

}  // namespace

extern "C" int DSB2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return svx::ConvertTernary(kDsb, outPath, outBuf, outSize, inPath, inImage, inSize);
}
