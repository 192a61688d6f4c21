// Fuzz target of the HUC design information: any bytes are measured or refused without reading
// outside them.
#include <cstdint>
#include <cstdlib>

#include "design/huc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  svx::HucInfo info;
  svx::MeasureHuc(svx::ByteView{data, size}, &info);
  svx::HucHeader h;
  int32_t e[4];
  if (svx::ParseHucHeader(svx::ByteView{data, size}, &h))
    svx::HucStitchExtents(svx::ByteView{data, size}, h, &e[0], &e[1], &e[2], &e[3]);
  return 0;
}
