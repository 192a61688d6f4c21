// Running a converter on an image in memory and taking its PEC output apart.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/converters.h"
#include "plat/bytes.h"

namespace svxtest {

using ConverterFn = svx::DesignConverter;

// Holds the converter's return code and its PEC output; every accessor reads a fixed offset of
// that image, so each needs an image at least that long.
struct PecResult {
  int result = 0;
  std::vector<uint8_t> image;  // the PEC file image ("#PEC0001" and the block)

  svx::ByteView bytes() const { return svx::ByteView{image.data(), image.size()}; }
  uint32_t u16(size_t off) const { return bytes().u16le(off); }
  std::string label() const { return std::string(image.begin() + 11, image.begin() + 27); }
  // The byte at 56 stores the colour count less one: 0 there means one colour, whose number is the
  // byte at 57.
  uint32_t colourCount() const { return image[8 + 48] + 1u; }
  std::vector<uint8_t> colours() const {
    return std::vector<uint8_t>(image.begin() + 57, image.begin() + 57 + colourCount());
  }
  uint32_t width() const { return u16(8 + 520); }
  uint32_t height() const { return u16(8 + 522); }
  size_t thumbStart() const {
    // The 24-bit value at 522 counts from 520, so a value of 100 puts the thumbnails at 620, and
    // stitches() runs from 536 up to there.
    return 8 + 512 + bytes().u24le(8 + 514);
  }
  std::vector<uint8_t> stitches() const {
    return std::vector<uint8_t>(image.begin() + 8 + 528, image.begin() + thumbStart());
  }
};

inline PecResult RunConverter(ConverterFn fn, const std::vector<uint8_t>& in, const char* path = nullptr) {
  PecResult r;
  uint8_t* out = nullptr;
  uint32_t n = 0;
  r.result = fn(nullptr, &out, &n, path, in.data(), uint32_t(in.size()));
  // out stays null when the converter allocates nothing, and image is then empty; a returned
  // buffer is released with std::free.
  if (out) {
    r.image.assign(out, out + n);
    std::free(out);
  }
  return r;
}

}  // namespace svxtest
