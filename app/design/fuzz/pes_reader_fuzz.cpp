// The PES reader: signature, header fields, hoop, measuring every design.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/pes_format.h"

// The readers are fast: more mutated inputs per run than the driver's default, unless the
// environment says otherwise.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SVX_FUZZ_RUNS", "60000", 0);
  setenv("SVX_FUZZ_MAXLEN", "12000", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep "#PES" in front so the mutations reach the header and the blocks.
  std::vector<uint8_t> img(data, data + size);
  if (img.size() >= 4) std::memcpy(img.data(), "#PES", 4);
  svx::ByteView f{img.data(), img.size()};
  ValidatePesFile(img.data(), img.size());
  uint32_t w = 0, h = 0;
  GetPesHoopInfo(img.data(), img.size(), &w, &h);
  svx::PesSewingAreaOffset(f);
  svx::DesignMeasure m;
  svx::MeasureDesign(f, &m);
  return 0;
}
