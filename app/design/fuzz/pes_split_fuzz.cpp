// Splitting, joining and merging the designs of any PES image, and writing any PEC image as a
// PES file: whatever they accept must come out readable, and a joined or merged image must be
// writable as a PES file in turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pes_split.h"
#include "design/pes_writer.h"
#include "plat/malloc_buffer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SVX_FUZZ_MAXLEN", "12000", 0);
  return 0;
}

namespace {

using Call = int (*)(const char*, uint8_t**, uint32_t*, const char*, const uint8_t*, uint32_t);

void writeAsPes(const uint8_t* pec, uint32_t size) {
  svx::MallocBuffer<> out;
  uint32_t n = 0;
  if (WritePesFile(nullptr, &out.p, &n, nullptr, pec, size) != 0) return;
  if (ValidatePesFile(out.p, n) != 0) std::abort();
  svx::DesignMeasure m;
  if (svx::MeasureDesign(svx::ByteView{out.p, n}, &m) != 0) std::abort();
}

void takeApart(Call fn, const std::vector<uint8_t>& pes) {
  svx::MallocBuffer<> out;
  uint32_t n = 0;
  if (fn(nullptr, &out.p, &n, nullptr, pes.data(), uint32_t(pes.size())) < 0) return;
  svx::PecBlock b;
  if (svx::ParsePecBlock(svx::ByteView{out.p, n}, svx::kPecFileBlock, &b) != 0) std::abort();
  writeAsPes(out.p, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> img(data, data + size);
  if (img.size() >= 4) std::memcpy(img.data(), "#PES", 4);
  takeApart(SplitPesDesigns, img);
  takeApart(MergeSplitDesign, img);
  if (img.size() >= 8) std::memcpy(img.data(), "#PEC0001", 8);
  writeAsPes(img.data(), uint32_t(img.size()));
  return 0;
}
