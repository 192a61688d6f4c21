// The Barudan readers: FMC, FDR, DAT, PSF and the U-series.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "design/converters.h"
#include "design/design_messages.h"

namespace {

// Refused conversions show message 138; the fuzz run answers it silently.
int quiet(const svx::DesignMessage&) { return svx::kAnswerNo; }
const svx::DesignMessageHandler kPrevious = svx::SetDesignMessageHandler(quiet);

void run(int (*fn)(const char*, uint8_t**, uint32_t*, const char*, const uint8_t*, uint32_t), const uint8_t* data,
         size_t size) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  fn(nullptr, &out, &n, nullptr, data, uint32_t(size));
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One reader per input keeps the run short; the last byte picks it.
  run(size && (data[size - 1] & 1) ? Uxx2PEC : Bar2PEC, data, size);
  return 0;
}
