// Fuzz target of ProcessHappyCard (input form: decoder_fuzz_input.h): every block, size and
// address is checked before it is read, and every design file lands in the read folder.
#include <cstdlib>

#include "support/happy_images.h"
#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessHappyCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

namespace {

decoderfuzz::Home g_home;

// Laid out by the compiler's own layout, so mutations reach the directory, the block headers,
// the colour entries and the streams.
std::vector<decoderimages::Bytes> Bases() {
  return {happyimages::Image({happyimages::Epl(2, 4), happyimages::Epl(1, 3, 5)}),
          happyimages::Image({happyimages::Epl(9, 2, 3)})};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-happy-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<decoderimages::Bytes> bases = Bases();
  g_home.decode(ProcessHappyCard, decoderfuzz::ImageOf(data, size, bases));
  g_home.checkAndClear();
  return 0;
}
