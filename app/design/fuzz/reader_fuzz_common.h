// Shared by the fuzz targets of the PEC and PES readers. The readers are fast: a run takes more
// mutated inputs than the driver's default, unless the environment says otherwise. Each input
// keeps its signature in front, so that the mutations reach the header and the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SVX_FUZZ_RUNS", "60000", 0);
  setenv("SVX_FUZZ_MAXLEN", "12000", 0);
  return 0;
}

namespace readerfuzz {

// The input with its first four bytes replaced by the signature.
inline std::vector<uint8_t> Signed(const uint8_t* data, size_t size, const char* signature) {
  std::vector<uint8_t> img(data, data + size);
  if (img.size() >= 4) std::memcpy(img.data(), signature, 4);
  return img;
}

}  // namespace readerfuzz
