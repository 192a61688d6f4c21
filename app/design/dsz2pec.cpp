// DSZ: a DST-like 512-byte header, then records of y magnitude, x magnitude and flags.
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"

namespace {

using svx::RecKind;
using svx::TernaryRecord;

constexpr uint8_t kFlagJump = 0x01, kFlagChange = 0x02;
constexpr uint8_t kEndFlags = 0x91, kSkipFlags = 0x81;

// Sign quadrant (flag bits 5-6): 0 y negative, 1 both positive, 2 both negative, 3 x negative.
TernaryRecord decodeDsz(svx::ByteView d, size_t pos) {
  const uint8_t ymag = d.data[pos], xmag = d.data[pos + 1], f = d.data[pos + 2];
  TernaryRecord r;
  if (ymag == 0 && xmag == 0 && f == kEndFlags) { r.kind = RecKind::End; return r; }
  if (ymag == 0 && xmag == 0 && f == kSkipFlags) { r.kind = RecKind::Skip; return r; }
  const int quadrant = (f >> 5) & 3;
  r.dx = (quadrant == 2 || quadrant == 3) ? -xmag : xmag;
  r.dy = (quadrant == 0 || quadrant == 2) ? -ymag : ymag;
  r.kind = (f & kFlagChange) ? RecKind::Change : (f & kFlagJump) ? RecKind::Jump : RecKind::Stitch;
  return r;
}

size_t dszRecordStart(svx::ByteView) { return svx::kTernaryHeaderSize; }

const svx::TernaryFormat kDsz = {
    "dsz2PEC", svx::kTypeDsz, decodeDsz, dszRecordStart,
    /*dstHeader*/ true, nullptr, /*changeNeedsMove*/ true, /*companion*/ true, /*needles*/ false,
    /*doubleBuffer*/ false};

}  // namespace

extern "C" int dsz2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return svx::ConvertTernary(kDsz, outPath, outBuf, outSize, inPath, inImage, inSize);
}
