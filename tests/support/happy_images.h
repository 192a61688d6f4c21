// EPL designs and Happy card images made by the tests and the fuzz target.
#pragma once

#include <cstdint>
#include <vector>

#include "cards/happy_image.h"

namespace happyimages {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// An EPL design in the form the decoder rebuilds: `colours` colours of `stitches` stitch records
// each (the first colour also one jump), colour entries of three colour bytes and nine zeros,
// pictures with a pattern of their own (seed).
inline Bytes Epl(uint32_t colours, uint32_t stitches = 3, uint8_t seed = 1) {
  Bytes stream;
  for (uint32_t c = 0; c < colours; ++c) {
    const uint8_t record[4] = {0, uint8_t(10 + c), uint8_t(20 + c), uint8_t(30 + c)};
    stream.insert(stream.end(), record, record + 4);
    if (c == 0) stream.insert(stream.end(), {0x82, 0x00, 0x10, 0xF0});
    for (uint32_t s = 0; s < stitches; ++s) stream.insert(stream.end(), {uint8_t(s + 1), uint8_t(0xFE)});
    stream.insert(stream.end(), {uint8_t(c + 1 == colours ? 0x81 : 0x80), 0x00});
  }
  Bytes e(32 + 12 * colours + 504 * (colours + 1), 0);
  const int32_t fields[8] = {int32_t(stream.size() / 2), int32_t(colours), 40, 12, 50, 30, 10, 18};
  for (size_t f = 0; f < 8; ++f) Put32(e, 4 * f, fields[f]);
  for (uint32_t c = 0; c < colours; ++c) {
    e[32 + 12 * c] = uint8_t(30 + c), e[33 + 12 * c] = uint8_t(20 + c), e[34 + 12 * c] = uint8_t(10 + c);
  }
  for (size_t p = 32 + 12 * colours, i = 0; p < e.size(); ++p, ++i) e[p] = uint8_t((i * 7 + seed) % 251);
  e.insert(e.end(), stream.begin(), stream.end());
  return e;
}

// The designs read as the layout takes them (they must all pass).
inline std::vector<svx::cards::EplDesign> Designs(const std::vector<Bytes>& epls) {
  std::vector<svx::cards::EplDesign> out(epls.size());
  for (size_t i = 0; i < epls.size(); ++i) svx::cards::ReadEplDesign(svx::ByteView{epls[i].data(), epls[i].size()}, &out[i]);
  return out;
}

// A Happy image of the designs, cut to its card size.
inline Bytes Image(const std::vector<Bytes>& epls, size_t capacity = 0x80000) {
  Bytes image(capacity, 0xFF);
  svx::cards::HappyLayoutResult out;
  if (svx::cards::LayoutHappyImage(Designs(epls), svx::ByteSpan{image.data(), image.size()}, &out) != 0) return {};
  image.resize(out.cardSize);
  return image;
}

}  // namespace happyimages
