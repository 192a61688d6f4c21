// The input form of the Janome 10000 and Singer XL fuzz targets. An input is a whole card image (first byte 0, the image follows) or patches to
// one of the images the tests lay out (first byte: which one; three bytes of image length,
// big-endian, 0 for the whole image; then four bytes per patch: a 24-bit little-endian offset
// and the byte to put there), so that mutations reach the tables deep inside a real card.
#pragma once

#include <cstdint>
#include <vector>

#include "support/card_images.h"
#include "support/needle_paths.h"
#include "decode_fuzz_home.h"

namespace decoderfuzz {

using decoderimages::Bytes;

inline Bytes ImageOf(const uint8_t* data, size_t size, const std::vector<Bytes>& bases) {
  if (size == 0) return {};
  if (data[0] == 0) return Bytes(data + 1, data + size);
  if (size < 4) return {};
  const Bytes& base = bases[data[0] % bases.size()];
  size_t length = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % (base.size() + 1);
  if (length == 0) length = base.size();
  Bytes image(base.begin(), base.begin() + long(length));
  for (size_t at = 4; at + 4 <= size; at += 4) {
    const size_t off = (size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16) % image.size();
    image[off] = data[at + 3];
  }
  return image;
}

// The two designs of the laid-out bases, each made by convert(path, name, &design): a rectangle
// of three colours and a path with jumps.
template <typename Design, typename Convert>
std::vector<Design> TwoDesigns(Convert convert) {
  std::vector<Design> designs(2);
  convert(cardtest::Rectangle(300, 200, cardtest::Colours(3)), "one", &designs[0]);
  convert(cardtest::Path({{0, 0, true}, {500, 10}, {20, 30}, {-40, 700, true}}, cardtest::Colours(1)), "two",
          &designs[1]);
  return designs;
}

}  // namespace decoderfuzz
