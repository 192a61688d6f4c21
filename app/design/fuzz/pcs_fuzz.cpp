// The PCS reader and the PCM and PCD conversions into PCS.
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
  run(PCS2PEC, data, size);
  if (size >= 4 && data[2] == 0) {
    // Also as PCD data, which keep the colour count in the high byte.
    uint8_t* out = nullptr;
    uint32_t n = 0;
    PCS2PEC(nullptr, &out, &n, "fuzz.pcd", data, uint32_t(size));
    std::free(out);
  }
  return 0;
}
