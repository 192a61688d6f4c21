// HUC designs and Viking card images made by the tests and the fuzz target: designs of chosen
// name and size, laid out by the compiler's own layout function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cards/viking_image.h"

namespace vikingimages {

using Bytes = std::vector<uint8_t>;

// A HUC design of `blocks` colour blocks and `units` stitch units in all (each a small step),
// named `name` (space-padded to 16). Its length is 29 + 7 blocks + 2 units.
inline Bytes Huc(const std::string& name, uint32_t blocks = 1, uint32_t units = 4) {
  Bytes h(29, 0);
  h[0] = uint8_t(blocks), h[1] = 0xC4, h[2] = 0x40;
  for (size_t i = 0; i < 16; ++i) h[3 + i] = i < name.size() ? uint8_t(name[i]) : ' ';
  h[19] = uint8_t(units >> 8), h[20] = uint8_t(units);  // largest x
  h[21] = 0, h[22] = uint8_t(units ? 1 : 0);             // largest y
  h[27] = uint8_t(units >> 8), h[28] = uint8_t(units);
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t mine = units / blocks + (b < units % blocks ? 1 : 0);
    const uint8_t entry[7] = {uint8_t(mine >> 8), uint8_t(mine), uint8_t(b % 29 + 1), 0, 0, 0, 0};
    h.insert(h.end(), entry, entry + 7);
  }
  for (uint32_t u = 0; u < units; ++u) h.push_back(1), h.push_back(u % 2);
  return h;
}

// A Viking image of the given banks (one or three) of designs, each nullptr a placeholder;
// the image cut to its card size (limit: the image buffer).
inline Bytes Image(const std::vector<std::vector<Bytes>>& banks, uint32_t limit = 0x80000, uint32_t* size = nullptr) {
  static const Bytes placeholder(svx::cards::kVikingNullHuc, svx::cards::kVikingNullHuc + 40);
  svx::cards::VikingRows rows;
  for (const auto& bank : banks) {
    rows.emplace_back();
    for (const Bytes& d : bank) rows.back().push_back(d.empty() ? &placeholder : &d);
  }
  Bytes image(limit, 0xFF);
  svx::cards::VikingLayoutResult out;
  if (svx::cards::LayoutVikingImage(rows, limit, svx::ByteSpan{image.data(), image.size()}, &out) != 0) return {};
  if (size) *size = out.cardSize;
  image.resize(out.cardSize);
  return image;
}

}  // namespace vikingimages
