// Fuzz target of ProcessXL100Card and ProcessXL1000Card (input form: decoder_fuzz_input.h;
// byte 99 of the image picks the decoder): no read outside the image, every file in the read
// folder. Cards whose tables ask for more than a few streams are only planned and measured,
// to keep a run short (the procedure tests cover the cap on streams).
#include <cstdlib>

#include "cards/singer_xl_image.h"
#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessXL100Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
extern "C" int32_t ProcessXL1000Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

using namespace decoderimages;
using namespace svx::cards;

namespace {

constexpr uint32_t kMaxStreamsRun = 24;

decoderfuzz::Home g_home;

std::vector<Bytes> Bases() {
  Xl100Spec banked;
  banked.designs.resize(2);
  banked.designs[1].row[0] = 1;
  banked.lists = {{0, 1}, {2, 0}};
  banked.entries = {{0xC000, 0xC100}, {0xC200, 0}, {0xC300, 0xC000}};
  Xl100Spec grouped = banked;
  grouped.layout = 1;
  grouped.designs[0].row[0] = 4;
  grouped.designs[0].counts = Bytes(8, 1);
  grouped.lists.resize(16);
  grouped.lists[3] = {1, 0};
  std::vector<Bytes> bases;
  for (const Xl100Spec* s : {&banked, &grouped}) {
    Bytes image = Xl100Image(*s, 0xC400);
    for (uint32_t at = 0xC000; at < 0xC400; at += 0x100) Put(image, at, XlStream(uint8_t(at >> 8)));
    bases.push_back(image);
  }
  bases.push_back(Xl1000Image({XlStream(0), XlStream(1)}, false));
  bases.push_back(Xl1000Image({XlStream(2), XlStream(3)}, true));
  for (size_t i = 2; i < 4; ++i) bases[i].resize(0x22100);
  return bases;
}

// The streams a card asks for, counted up to the bound (the pure parts run on every input).
uint32_t streamsAskedFor(svx::ByteView image) {
  uint32_t streams = 0;
  if (RecogniseXL1000(image) == 0) {
    Xl1000Card card;
    ReadXl1000Directory(image, &card);
    std::vector<uint8_t> stream;
    for (const Xl1000Entry& e : card.entries)
      if (++streams <= kMaxStreamsRun && Xl1000Stream(image, card, e, &stream))
        ScanXlStream(svx::ByteView{stream.data(), stream.size()});
    return streams;
  }
  Xl100Card card;
  if (PlanXl100(image, &card)) return 0;
  for (const Xl100Design& d : card.designs)
    for (uint32_t p = 0; p < d.parts && streams <= kMaxStreamsRun; ++p) {
      uint32_t a = 0, b = 0;
      if (!Xl100PartStreams(image, d, p, &a, &b)) break;
      streams += 2;
      const size_t length = XlStreamLength(image, a);
      if (length) ScanXlStream(svx::ByteView{image.data + a, length});
    }
  return streams;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-singer-xl-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Bytes> bases = Bases();
  const Bytes image = decoderfuzz::ImageOf(data, size, bases);
  const svx::ByteView view{image.data(), image.size()};
  if (streamsAskedFor(view) > kMaxStreamsRun) return 0;
  g_home.decode(RecogniseXL1000(view) == 0 ? ProcessXL1000Card : ProcessXL100Card, image);
  g_home.checkAndClear();
  return 0;
}
