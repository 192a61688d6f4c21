// Fixtures of the card tests: designs made with the design builders, measured as the
// compilers measure them, and small readers of card addresses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/pes_builder.h"
#include "cards/card_designs.h"

namespace cardtest {

using svxtest::Bytes;

// A framed thumbnail: first and last rows empty, every other row starting with a set byte,
// row 1 closed (so the preparation step takes it as drawn). Width 6, height 38.
inline Bytes FrameThumb() {
  Bytes t(228, 0);
  for (int r = 1; r <= 36; ++r) {
    t[size_t(r * 6)] = 0x01;
    t[size_t(r * 6 + 5)] = 0x80;
  }
  for (int c = 0; c < 6; ++c) t[size_t(6 + c)] = t[size_t(36 * 6 + c)] = 0xFF;
  return t;
}

// A design of `colours` colour blocks with `stitches` stitch moves per block.
inline svxtest::PecDesign Design(int colours, int stitches = 3, uint8_t firstColour = 5) {
  static const Bytes frame = FrameThumb();
  svxtest::PecDesign s;
  s.colours.clear();
  for (int c = 0; c < colours; ++c) s.colours.push_back(uint8_t(firstColour + c));
  s.moves.push_back({10, 20});
  for (int c = 0; c < colours; ++c)
    for (int k = 0; k < stitches; ++k) s.moves.push_back({k % 2 ? 30 : -12, 7 * (k + 1), k == 0 && c > 0});
  s.firstThumb = frame.data();
  s.thumbFill = uint8_t(0x10 + colours);
  return s;
}

inline Bytes PesOf(const std::vector<svxtest::PecDesign>& designs, const std::string& version = "0001") {
  svxtest::PesLayout header;
  header.version = version;
  return svxtest::BuildPesFile(header, designs);
}

// The designs of a PES image as the compilers measure them.
inline std::vector<svx::cards::CardDesign> Measure(const Bytes& pes, const std::string& path = "x.pes") {
  std::vector<svx::cards::CardDesign> out;
  EXPECT_EQ(svx::cards::MeasurePesDesigns(svx::ByteView{pes.data(), pes.size()}, path, &out), 0);
  return out;
}

inline std::vector<svx::cards::CardDesign> Designs(const std::vector<int>& colourCounts) {
  std::vector<svx::cards::CardDesign> all;
  for (int c : colourCounts) {
    auto one = Measure(PesOf({Design(c)}));
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Little-endian words of an image at named offsets (0 past its end).
inline uint32_t U24(const Bytes& b, size_t off) { return svx::ByteView{b.data(), b.size()}.u24le(off); }
inline uint32_t U16(const Bytes& b, size_t off) { return svx::ByteView{b.data(), b.size()}.u16le(off); }

inline Bytes Slice(const Bytes& b, size_t off, size_t n) { return Bytes(b.begin() + long(off), b.begin() + long(off + n)); }

using svxtest::ReadFile;
using svxtest::WriteFile;

}  // namespace cardtest
