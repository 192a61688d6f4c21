// The DSB reader.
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
  run(DSB2PEC, data, size);
  return 0;
}
