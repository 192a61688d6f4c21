// The PHC, PHB and PHD pack reader.
#include "pec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pecfuzz::run(PHC2PEC, data, size);
  return 0;
}
