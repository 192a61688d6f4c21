// The DST and TAP readers (ternary records, header normalisation, the converter's writer).
#include "pec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pecfuzz::run(DST2PEC, data, size);
  pecfuzz::run(tap2PEC, data, size);
  return 0;
}
