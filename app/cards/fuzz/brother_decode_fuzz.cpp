// Fuzz target of the Brother card decoder's layout functions (input form: brother_fuzz_input.h).
// The image is copied into a buffer of exactly its length, so any read past it is caught by
// the sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brother_fuzz_input.h"

using namespace svx::cards;

namespace {

constexpr uint32_t kMaxDesigns = 24;
constexpr size_t kMaxThumbnail = 255 * 255;

void decode(const uint8_t* image, size_t size) {
  BrotherCard card;
  if (OpenBrotherCard(svx::ByteView{image, size}, &card)) return;
  std::vector<uint8_t> pec;
  for (uint32_t d = 0; d < card.designs && d < kMaxDesigns; ++d) {
    uint32_t stitches = 0;
    if (BuildBrotherPec(card, d, BrotherDecodeOptions{}, &pec, &stitches)) return;
    // A file holds the header, the block head, bytes of the image and one bounded thumbnail.
    if (pec.size() > 8 + 512 + 7 + size + kMaxThumbnail) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image = brotherfuzz::ImageOf(data, size);
  uint8_t* exact = static_cast<uint8_t*>(std::malloc(image.size() ? image.size() : 1));
  if (!image.empty()) std::memcpy(exact, image.data(), image.size());
  decode(exact, image.size());
  std::free(exact);
  return 0;
}
