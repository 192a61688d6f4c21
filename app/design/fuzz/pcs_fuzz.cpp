// The PCS reader and the PCM and PCD conversions into PCS.
#include "pec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pecfuzz::run(PCS2PEC, data, size);
  // Also as PCD data, which keep the colour count in the high byte.
  if (size >= 4 && data[2] == 0) pecfuzz::run(PCS2PEC, data, size, "fuzz.pcd");
  return 0;
}
