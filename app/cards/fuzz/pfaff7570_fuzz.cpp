// Fuzz target of ProcessPfaff7570 (input form: decoder_fuzz_input.h; the laid-out image is a
// card of two designs): every address stays inside the image, every PCS file is whole and lands
// in the read folder.
#include <cstdlib>

#include "cards/pfaff7570_image.h"
#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessPfaff7570(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

using namespace svx::cards;

namespace {

decoderfuzz::Home g_home;

std::vector<decoderimages::Bytes> Bases() {
  const std::vector<PfaffDesign> designs = decoderfuzz::TwoDesigns<PfaffDesign>(ConvertToPfaff);
  decoderimages::Bytes image(4 * kPfBankSize, 0xFF);
  PfaffLayoutResult out;
  if (LayoutPfaffImage(designs, {}, 2, svx::ByteSpan{image.data(), image.size()}, &out) != 0) std::abort();
  image.resize(out.cardSize + 16);
  return {image};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-pfaff7570-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<decoderimages::Bytes> bases = Bases();
  const decoderimages::Bytes image = decoderfuzz::ImageOf(data, size, bases);
  const svx::ByteView v{image.data(), image.size()};
  std::vector<PfaffRecord> records;
  if (PlanPfaff7570(v, &records))
    for (const PfaffRecord& r : records) {
      size_t start = 0, end = 0;
      std::vector<uint8_t> pcs;
      if (PfaffStreamOf(v, r, &start, &end) == 0) BuildPfaffPcs(v, r, start, end, nullptr, &pcs);
      if (!pcs.empty() && pcs.size() != 70 + 9 * size_t(svx::ByteView{pcs.data(), pcs.size()}.u16le(68))) std::abort();
    }
  g_home.decode(ProcessPfaff7570, image);
  g_home.checkAndClear();
  return 0;
}
