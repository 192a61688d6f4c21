// The route into PEC on images in memory: the PEC part of a PES or PEC image, and a type whose
// route runs two converters (EXP into HUC, then HUC into PEC). Whatever the bytes, the route
// refuses them or hands back a buffer that holds a readable PEC block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "design/pec_format.h"
#include "design/pec_route.h"
#include "pec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // without an image the route would read the path from disk
  for (const char* path : {"fuzz.pes", "fuzz.pec", "fuzz.exp"}) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    if (ConvertDesignToPec(nullptr, &out, &n, path, data, uint32_t(size)) >= 0) {
      svx::PecBlock b;
      if (svx::ParsePecBlock(svx::ByteView{out, n}, svx::kPecFileBlock, &b) != 0) std::abort();
    }
    std::free(out);
  }
  return 0;
}
