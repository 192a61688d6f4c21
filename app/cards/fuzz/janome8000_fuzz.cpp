// Fuzz target of ProcessJanome8000Card (input form: decoder_fuzz_input.h; the laid-out image
// is a card of six designs on two pages with segments in both banks): the decoder stays inside
// the image, whatever its tables say, and writes only into the read folder.
#include <cstdlib>

#include "support/janome_images.h"
#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessJanome8000Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

namespace {

decoderfuzz::Home g_home;

std::vector<decoderimages::Bytes> Bases() {
  using namespace janometest;
  return {J8kCard({Sew(1, 100), Box({3, 47}, 200, 100), Box({61, 5, 79}, 550, 400), Box({1, 2, 3, 4, 5}, 300, 300),
                   Box({8, 9, 10, 11, 12, 13, 14, 15}, 840, 690), Sew(2)})};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-janome8000-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<decoderimages::Bytes> bases = Bases();
  g_home.decode(ProcessJanome8000Card, decoderfuzz::ImageOf(data, size, bases));
  g_home.checkAndClear();
  return 0;
}
