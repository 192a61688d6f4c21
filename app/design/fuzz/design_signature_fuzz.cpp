// Every signature check of the design type table, and the probe over all of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "design/design_types.h"

// The readers are fast: more mutated inputs per run than the driver's default, unless the
// environment says otherwise.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SVX_FUZZ_RUNS", "60000", 0);
  setenv("SVX_FUZZ_MAXLEN", "12000", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  svx::ByteView f{data, size};
  for (size_t i = 0; i < svx::DesignTypeCount(); ++i) {
    uint32_t detected = 0;
    svx::CheckDesignType(f, svx::DesignTypeTable()[i].code, &detected);
  }
  uint32_t detected = 0;
  svx::CheckDesignType(f, svx::kLoadPesOrPec, &detected);
  svx::CheckDesignType(f, svx::kLoadSewOrJef, &detected);
  ProbeDesignType(data, size, 0xFFFFFFFFu);
  return 0;
}
