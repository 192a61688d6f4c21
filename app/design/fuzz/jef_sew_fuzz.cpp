// The JEF and SEW colour lists applied to a PEC image: counts from the file, bounded by both.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "design/converters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first half stands for the PEC image, the rest for the Janome file.
  std::vector<uint8_t> pec(data, data + size / 2);
  ApplyJanomeColourList(pec.data(), pec.size(), data + size / 2, size - size / 2, 1);
  ApplyJanomeColourList(pec.data(), pec.size(), data + size / 2, size - size / 2, 0);
  return 0;
}
