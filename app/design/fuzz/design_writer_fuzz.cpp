// Fuzz target of the writer frame: the bytes, taken as a design of the type the first byte picks,
// written in the format the second byte picks, against a hoop the third byte picks (with the
// turn allowed), into a buffer. Whatever they are, the frame refuses them with nothing handed
// back, or hands back a file that the target type's signature check passes.
#include <cstdint>
#include <cstdlib>

#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/design_writer.h"
#include "items.h"
#include "quib.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int quietAnswer(const svx::DesignMessage&) { return svx::kAnswerNo; }

const uint32_t kInputs[] = {svx::kTypeHuc, svx::kTypePec, svx::kTypePes, svx::kTypeDst, svx::kTypeExp,
                            svx::kTypeJef, svx::kTypeSew, svx::kTypeShv, svx::kTypeEmd, svx::kTypeTap};
const uint32_t kTargets[] = {svx::kTypeDst, svx::kTypeTap, svx::kTypeExp, svx::kTypeEmd,
                             svx::kTypeJef, svx::kTypeSew, svx::kTypeShv};
const char* const kHoops[] = {"", "60*40", "130*180", "100*100"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svx::SetDesignMessageHandler(quietAnswer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HQUIB h = quibOpen("writer_fuzz");
  if (!h || size < 3) return 0;
  const uint32_t from = kInputs[data[0] % (sizeof kInputs / sizeof kInputs[0])];
  const uint32_t to = kTargets[data[1] % (sizeof kTargets / sizeof kTargets[0])];
  quibSetNumeric(h, items::kDesignType, int32_t(from));
  quibSetString(h, items::kHoopSize, kHoops[data[2] % 4]);
  quibSetNumeric(h, items::kRotateAnswer, 1);
  uint8_t* out = nullptr;
  uint32_t n = 0;
  const int r = WriteDesignAs(to, nullptr, &out, &n, "fuzz.design", data + 3, uint32_t(size - 3), h);
  if (r < 0) {
    check(out == nullptr);
    return 0;
  }
  check(out != nullptr);
  check(svx::FindDesignType(to)->check(svx::ByteView{out, n}) >= 0);
  std::free(out);
  return 0;
}
