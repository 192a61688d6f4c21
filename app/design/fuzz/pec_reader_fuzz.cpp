// The PEC reader: block walk, measuring, record counting and the thumbnail renderer.
#include <cstdlib>
#include <vector>

#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "reader_fuzz_common.h"

// Each reader runs on the signed copy, so mutations reach the header and blocks behind a fixed
// signature; every result is discarded, and the target checks nothing itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> img = readerfuzz::Signed(data, size, "#PEC");
  svx::ByteView f{img.data(), img.size()};
  ValidatePecFile(img.data(), img.size());
  svx::DesignMeasure m;
  svx::MeasureDesign(f, &m);
  svx::PecBlock b;
  // The design index is input byte 40 taken mod 4 (0x2B gives 3), or 0 when the input has 40 bytes
  // or fewer.
  if (svx::WalkToPecDesign(f, svx::kPecFileBlock, size > 40 ? data[40] % 4 : 0, &b) == 0) {
    svx::PecDesignPart(f, b);
    size_t end = svx::PecStitchEnd(f, b);
    CountPecRecords(img.data() + b.stitchStart, end - b.stitchStart);
  }
  uint8_t thumb[svx::kThumbBytes];
  RenderPecThumbnail(thumb, svx::kFramePlain, img.data(), img.size(), -1);
  RenderPecThumbnail(thumb, svx::kFrameC, img.data(), img.size(), 1);
  // A second count runs over the raw input, whose first four bytes keep their mutated values.
  CountPecRecords(data, size);
  return 0;
}
