// Fuzz target of ProcessJanome10000Card (input form: decoder_fuzz_input.h): the walk stays
// inside the image and every file it copies lands in the read folder, whatever the names on
// the card.
#include <cstdlib>

#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessJanome10000Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

namespace {

decoderfuzz::Home g_home;

// The laid-out card up to the record that ends its walk, so a mutation reaches its tables.
std::vector<decoderimages::Bytes> Bases() {
  decoderimages::Bytes card = decoderimages::J10kImage();
  card.resize(0x20A00);
  return {card, decoderimages::WordSwapped(card)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-janome10000-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<decoderimages::Bytes> bases = Bases();
  g_home.decode(ProcessJanome10000Card, decoderfuzz::ImageOf(data, size, bases));
  g_home.checkAndClear();
  return 0;
}
