// The PES reader: signature, header fields, hoop, measuring every design.
#include <cstdlib>
#include <vector>

#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/pes_format.h"
#include "reader_fuzz_common.h"

// Only the first four bytes are replaced with "#PES"; each reader's result is discarded, so the
// input only has to pass through every call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> img = readerfuzz::Signed(data, size, "#PES");
  svx::ByteView f{img.data(), img.size()};
  ValidatePesFile(img.data(), img.size());
  // The hoop width and height start at zero before GetPesHoopInfo fills them.
  uint32_t w = 0, h = 0;
  GetPesHoopInfo(img.data(), img.size(), &w, &h);
  svx::PesSewingAreaOffset(f);
  svx::DesignMeasure m;
  svx::MeasureDesign(f, &m);
  return 0;
}
