// The DSZ reader.
#include "pec_fuzz_common.h"

// Each input goes once through the shared runner to the DSZ converter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pecfuzz::run(dsz2PEC, data, size);
  return 0;
}
