// JEF and SEW into PEC: through the HUC image and the HUC converter, then the PEC colour list
// is replaced by the file's own Janome colour numbers.
#include <cstdlib>

#include "plat/bytes.h"
#include "design/converters.h"
#include "design/design_types.h"
#include "design/huc2pec.h"
#include "design/huc_converters.h"
#include "design/pec_format.h"
#include "design/pec_route.h"
#include "design/pec_writer.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"

namespace {

using namespace svx;

// The JEF count is 4 bytes with 4-byte colour numbers; the SEW count is 2 bytes with 2-byte
// numbers, so the two reads below differ in width and stride.
constexpr size_t kJefCount = 24;      // u32
constexpr size_t kJefColours = 116;   // u32 each
constexpr size_t kSewCount = 0;       // u16
constexpr size_t kSewColours = 2;     // u16 each

// The PEC image is built through HUC first. Its colour list is then overwritten, after the chain
// succeeds and before FinishConverterOutput writes or returns it. Any negative result from loading
// or from the chain is returned as it stands.
int janomeToPec(uint32_t type, const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                const uint8_t* inImage, uint32_t inSize) {
  ClearConversionProblem();
  ConverterInput input;
  if (int r = LoadConverterInput(type, inPath, inImage, inSize, &input); r < 0) return r;
  uint8_t* pec = nullptr;
  uint32_t pecSize = 0;
  const DesignConverter toHuc = type == kTypeJef ? JEF2HUC : SEW2HUC;
  const int r = RunConverterChain({toHuc, HUC2PEC}, inPath, input.in.data, uint32_t(input.in.size), &pec, &pecSize);
  if (r < 0) return r;
  // The count it returns is not used; when the Janome counts cannot be read, the list HUC2PEC
  // wrote stays.
  ApplyJanomeColourList(pec, pecSize, input.in.data, input.in.size, type == kTypeJef);
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "pec", pec, pecSize, r);
}

}  // namespace

// Returns how many PEC colour entries were replaced, and 0 when either colour count cannot be
// read.
extern "C" int ApplyJanomeColourList(uint8_t* pec, size_t pecSize, const uint8_t* janome, size_t janomeSize,
                                     int jef) {
  ByteSpan out{pec, pecSize};
  ByteView in{janome, janomeSize};
  const size_t listAt = kPecFileBlock + kBlkColourList;
  uint32_t pecCount = 0, count = 0;
  if (!out.view().u8(kPecFileBlock + kBlkColourCount, &pecCount)) return 0;
  // PEC stores the block count minus one: a byte of 4 means 5 blocks.
  ++pecCount;
  if (!(jef ? in.u32le(kJefCount, &count) : in.u16le(kSewCount, &count))) return 0;
  // Only entries both lists really hold are replaced.
  uint32_t n = count < pecCount ? count : pecCount;
  uint32_t done = 0;
  for (; done < n; ++done) {
    uint32_t number = 0;
    bool ok = jef ? in.u32le(kJefColours + 4 * size_t(done), &number) : in.u16le(kSewColours + 2 * size_t(done), &number);
    // Numbers above 0xFFFF are mapped as 0. The loop stops at the first colour number the input
    // cannot supply or the first entry past the end of the PEC buffer.
    if (!ok || !out.put8(listAt + done, MapJanomeToPec(int(number > 0xFFFF ? 0 : number)))) break;
  }
  return int(done);
}

extern "C" int JEF2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return janomeToPec(kTypeJef, outPath, outBuf, outSize, inPath, inImage, inSize);
}

extern "C" int SEW2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return janomeToPec(kTypeSew, outPath, outBuf, outSize, inPath, inImage, inSize);
}
