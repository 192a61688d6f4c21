// Fuzz target of ProcessJanome9000DCard and ProcessJanome9000LCard (input form:
// decoder_fuzz_input.h; the laid-out images are a design card of three designs and an
// address-list card, and even base numbers go to the design card's decoder): the decoders stay
// inside the image and write only into the read folder.
#include <cstdlib>

#include "support/janome_images.h"
#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessJanome9000DCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
extern "C" int32_t ProcessJanome9000LCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

namespace {

decoderfuzz::Home g_home;

std::vector<decoderimages::Bytes> Bases() {
  using namespace janometest;
  return {J9kCard({Sew(1), Sew(8, 5, 60, 70), Sew(12, 3, 10, 0)}), J9kListCard()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-janome9000-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<decoderimages::Bytes> bases = Bases();
  const bool list = size > 0 && data[0] % 2 == 1;
  g_home.decode(list ? ProcessJanome9000LCard : ProcessJanome9000DCard, decoderfuzz::ImageOf(data, size, bases));
  g_home.checkAndClear();
  return 0;
}
