// Fuzz target of ProcessViking (input form: decoder_fuzz_input.h): every read stays inside the
// image and every design file lands in the read folder, whatever the card's flags, directory
// and names say.
#include <cstdlib>

#include "support/viking_images.h"
#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessViking(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

namespace {

decoderfuzz::Home g_home;

// One bank and three banks, laid out by the compiler's own layout, so mutations reach the
// flags, the directory and the designs.
std::vector<decoderimages::Bytes> Bases() {
  using vikingimages::Huc;
  return {vikingimages::Image({{Huc("ROSE", 2, 10), Huc("LEAF", 64, 70), Huc("STEM")}}),
          vikingimages::Image({{Huc("A", 3, 9), {}}, {{}, Huc("B")}, {Huc("C", 1, 5)}})};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-viking-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<decoderimages::Bytes> bases = Bases();
  g_home.decode(ProcessViking, decoderfuzz::ImageOf(data, size, bases));
  g_home.checkAndClear();
  return 0;
}
