// Fuzz target of PEC into HUC and of what follows it in the writers: whatever the bytes, PEC2HUC
// refuses them with nothing handed back, or gives a HUC image that the design information reads,
// that turns by a quarter, and that every encoder writes or refuses.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "design/design_encoders.h"
#include "design/design_messages.h"
#include "design/huc_converters.h"
#include "design/huc_image.h"
#include "design/huc_rotate.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int quietAnswer(const svx::DesignMessage&) { return svx::kAnswerNo; }

const svx::DesignEncoder kEncoders[] = {svx::EncodeDst, svx::EncodeTap, svx::EncodeExp, svx::EncodeEmd,
                                        svx::EncodeJef, svx::EncodeSew, svx::EncodeShv};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svx::SetDesignMessageHandler(quietAnswer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  const int r = PEC2HUC(nullptr, &out, &n, nullptr, data, uint32_t(size));
  if (r < 0) {
    check(out == nullptr);
    return 0;
  }
  check(out != nullptr);
  const svx::ByteView huc{out, n};
  svx::HucInfo info;
  check(svx::MeasureHuc(huc, &info) == 0);
  std::vector<uint8_t> turned;
  const int t = svx::RotateHucQuarterTurns(huc, 1, &turned);
  check(t == 0 || t == svx::kHucTooLarge);
  for (svx::DesignEncoder e : kEncoders) {
    std::vector<uint8_t> file;
    e(huc, "fuzz.out", &file);
  }
  std::free(out);
  return 0;
}
