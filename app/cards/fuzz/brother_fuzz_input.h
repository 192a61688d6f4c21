// The input form of the Brother decoder fuzz targets: either a whole card image (first byte
// 0, the image follows) or patches to a compiled image (any other first byte; three bytes of
// image length, big-endian, 0 for the whole used image; then four bytes per patch: a 24-bit
// little-endian offset and the byte to put there), so that mutations reach the pointers deep
// inside a real card.
#pragma once

#include <cstdint>
#include <vector>

#include "support/pes_builder.h"
#include "cards/brother_image.h"
#include "cards/card_designs.h"

namespace brotherfuzz {

inline std::vector<uint8_t> CompiledImage(uint32_t* used) {
  std::vector<svx::cards::CardDesign> designs;
  for (int colours : {3, 1, 2, 1, 1, 2}) {
    svxtest::PecDesign s;
    s.colours.assign(size_t(colours), 4);
    s.moves = {{10, 20}, {30, 5}, {-12, 9, true}, {4, 4}};
    std::vector<uint8_t> pes = svxtest::BuildPesFile(svxtest::PesLayout{}, {s});
    svx::cards::MeasurePesDesigns(svx::ByteView{pes.data(), pes.size()}, "f.pes", &designs);
  }
  std::vector<uint8_t> image(524288);
  svx::cards::BrotherLayoutInput in;
  in.designs = &designs;
  svx::cards::BrotherLayoutResult r;
  svx::cards::LayoutBrotherImage(in, svx::ByteSpan{image.data(), image.size()}, &r);
  *used = r.cardSize;
  return image;
}

// The card image an input stands for.
inline std::vector<uint8_t> ImageOf(const uint8_t* data, size_t size) {
  static uint32_t used = 0;
  static const std::vector<uint8_t> base = CompiledImage(&used);
  std::vector<uint8_t> image;
  if (size == 0) return image;
  if (data[0] == 0) return std::vector<uint8_t>(data + 1, data + size);
  if (size < 4) return image;
  size_t length = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % (used + 64);
  if (length == 0) length = used;
  image.assign(base.begin(), base.begin() + long(length));
  for (size_t at = 4; at + 4 <= size; at += 4) {
    size_t off = (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % image.size();
    image[off] = data[at + 3];
  }
  return image;
}

}  // namespace brotherfuzz
