// RotatePec on any PEC image; whatever it accepts must come out as a readable block.
#include <cstdlib>
#include <vector>

#include "design/design_measure.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "reader_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> img = readerfuzz::Signed(data, size, "#PEC");
  uint8_t* out = nullptr;
  uint32_t n = 0;
  if (RotatePec(nullptr, &out, &n, nullptr, img.data(), uint32_t(img.size())) == 0) {
    svx::ByteView v{out, n};
    svx::PecBlock b;
    if (svx::ParsePecBlock(v, svx::kPecFileBlock, &b) != 0 || b.olderLayout) std::abort();
    svx::DesignMeasure m;
    svx::MeasureDesign(v, &m);
  }
  std::free(out);
  return 0;
}
