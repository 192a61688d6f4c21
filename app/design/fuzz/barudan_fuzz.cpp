// The Barudan readers: FMC, FDR, DAT, PSF and the U-series.
#include "pec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One reader per input keeps the run short; the last byte picks it.
  pecfuzz::run(size && (data[size - 1] & 1) ? Uxx2PEC : Bar2PEC, data, size);
  return 0;
}
