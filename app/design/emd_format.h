// The EMD file as the EMD writers and the Singer card decoders produce it: the 48-byte header
// and the colour file that goes beside the design. The records themselves are the writers' own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "design/thread_colours.h"

namespace svx {

constexpr size_t kEmdHeaderBytes = 48;

struct EmdHeaderFields {
  uint32_t width = 0;     // largest x - smallest x
  uint32_t height = 0;    // largest y - smallest y
  uint32_t colours = 0;
  uint32_t stitches = 0;  // stitch records
};

// The header; width, height and colours are 16-bit fields and saturate there.
std::array<uint8_t, kEmdHeaderBytes> EmdHeader(const EmdHeaderFields& f);

// The colour file: the count, then "number,red,green,blue" lines, each ending in CR LF.
// Colour j (from 1) is colourOf(j - 1).
template <class ColourOf>
std::string EmdColourFile(uint32_t count, ColourOf colourOf) {
  std::string out = std::to_string(count) + "\r\n";
  for (uint32_t j = 0; j < count; ++j) {
    const Rgb c = colourOf(j);
    out += std::to_string(j + 1) + "," + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
           std::to_string(c.b) + "\r\n";
  }
  return out;
}

}  // namespace svx
