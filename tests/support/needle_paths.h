// Needle paths for the tests of the card families with design forms of their own.
#pragma once

#include <vector>

#include "cards/card_needles.h"

namespace cardtest {

struct Needle {
  int32_t x, y;
  bool jump = false;
  uint32_t block = 0;
};

// A path of positions (PEC frame, tenths) with one thread colour per block.
inline svx::cards::NeedlePath Path(const std::vector<Needle>& needles, const std::vector<svx::Rgb>& colours) {
  svx::cards::NeedlePath p;
  for (const Needle& n : needles) p.points.push_back({n.x, n.y, n.jump, n.block});
  p.blockColours = colours;
  p.minx = p.maxx = needles.at(0).x;
  p.miny = p.maxy = needles.at(0).y;
  for (const Needle& n : needles) {
    p.minx = std::min(p.minx, n.x), p.maxx = std::max(p.maxx, n.x);
    p.miny = std::min(p.miny, n.y), p.maxy = std::max(p.maxy, n.y);
    p.stitches += n.jump ? 0 : 1;
  }
  return p;
}

// A w x h rectangle sewn once per block, each block reached by a jump to its corner.
inline svx::cards::NeedlePath Rectangle(int32_t w, int32_t h, const std::vector<svx::Rgb>& colours) {
  std::vector<Needle> n;
  for (uint32_t b = 0; b < colours.size(); ++b) {
    n.push_back({0, 0, true, b});
    n.push_back({w, 0, false, b});
    n.push_back({w, h, false, b});
    n.push_back({0, h, false, b});
    n.push_back({0, 0, false, b});
  }
  return Path(n, colours);
}

inline std::vector<svx::Rgb> Colours(int n) {
  std::vector<svx::Rgb> c;
  for (int i = 0; i < n; ++i) c.push_back({uint8_t(10 * i), uint8_t(255 - i), uint8_t(i * 3)});
  return c;
}

}  // namespace cardtest
