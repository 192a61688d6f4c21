// Shared body of the fuzz targets of the readers into HUC: whatever the bytes, a converter
// either refuses them or hands back a well-formed HUC image that the design information reads.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "design/design_messages.h"
#include "design/huc_converters.h"

namespace hucfuzz {

using Converter = svx::DesignConverter;

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline int quietAnswer(const svx::DesignMessage&) { return svx::kAnswerNo; }

// Messages (problem reports, overflow) are answered without a presenter.
inline void setUp() {
  svx::SetDesignMessageHandler(quietAnswer);
}

inline int runOne(Converter fn, const uint8_t* data, size_t size) {
  uint8_t* out = nullptr;
  uint32_t outSize = 0;
  const int r = fn(nullptr, &out, &outSize, "fuzz.in", data, uint32_t(size));
  if (r < 0) {
    check(out == nullptr);
    return 0;
  }
  check(out != nullptr);
  svx::ByteView img{out, outSize};
  svx::HucHeader h;
  check(svx::ParseHucHeader(img, &h));
  check(h.blocks >= 1 && h.blocks <= svx::kHucMaxBlocks);
  check(outSize == svx::kHucHeaderSize + svx::kHucEntrySize * h.blocks + 2 * size_t(h.units));
  svx::HucInfo info;
  check(svx::MeasureHuc(img, &info) == 0);
  std::free(out);
  return 0;
}

}  // namespace hucfuzz

#define HUC_FUZZ_TARGET(converter)                                                  \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                              \
    hucfuzz::setUp();                                                               \
    return 0;                                                                       \
  }                                                                                 \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {         \
    return hucfuzz::runOne(converter, data, size);                                  \
  }
