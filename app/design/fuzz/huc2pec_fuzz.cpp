// Fuzz target of the HUC converter and the JEF and SEW routes through it: whatever the bytes, a
// conversion is refused with nothing handed back, or gives a PEC image whose stitch data end
// before its thumbnail and whose record count is the result.
#include <cstdint>
#include <cstdlib>

#include "design/converters.h"
#include "design/design_messages.h"
#include "design/huc2pec.h"
#include "design/pec_format.h"

namespace {

using Converter = svx::DesignConverter;

void check(bool ok) {
  if (!ok) std::abort();
}

int quietAnswer(const svx::DesignMessage&) { return svx::kAnswerNo; }

void runOne(Converter fn, const uint8_t* data, size_t size, bool checkCount) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  const int r = fn(nullptr, &out, &n, "fuzz.in", data, uint32_t(size));
  if (r < 0) {
    check(out == nullptr);
    return;
  }
  check(out != nullptr);
  constexpr size_t kData = svx::kPecFileBlock + svx::kSecStitches;
  check(n >= kData + 1 + svx::kThumbBytes);
  const size_t thumb = svx::kPecFileBlock + svx::kSecStart +
                       svx::LoadLe24(out + svx::kPecFileBlock + svx::kSecThumbOffset);
  check(thumb + svx::kThumbBytes == n && out[thumb - 1] == 0xFF);
  if (checkCount) check(CountPecRecords(out + kData, thumb - kData) == r);
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svx::SetDesignMessageHandler(quietAnswer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runOne(HUC2PEC, data, size, true);
  runOne(JEF2PEC, data, size, false);
  runOne(SEW2PEC, data, size, false);
  return 0;
}
