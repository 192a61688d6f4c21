// Shared body of the fuzz targets of the readers into PEC: whatever the bytes, a converter
// refuses them or hands back a buffer that the caller frees. Refused conversions would show
// message 138; the fuzz run answers messages silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "design/converters.h"
#include "design/design_messages.h"

namespace pecfuzz {

using Converter = svx::DesignConverter;

inline int quietAnswer(const svx::DesignMessage&) { return svx::kAnswerNo; }
inline const svx::DesignMessageHandler kPrevious = svx::SetDesignMessageHandler(quietAnswer);

// Runs one converter on the bytes as an in-memory input; inPath names the input's kind where a
// converter looks at the extension.
inline void run(Converter fn, const uint8_t* data, size_t size, const char* inPath = nullptr) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  fn(nullptr, &out, &n, inPath, data, uint32_t(size));
  std::free(out);
}

}  // namespace pecfuzz
