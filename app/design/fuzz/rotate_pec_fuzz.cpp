// RotatePec on any PEC image; whatever it accepts must come out as a readable block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/design_measure.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"

// The readers are fast: more mutated inputs per run than the driver's default, unless the
// environment says otherwise.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SVX_FUZZ_RUNS", "60000", 0);
  setenv("SVX_FUZZ_MAXLEN", "12000", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> img(data, data + size);
  if (img.size() >= 4) std::memcpy(img.data(), "#PEC", 4);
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
