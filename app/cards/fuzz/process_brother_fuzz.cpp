// Fuzz target of the ProcessBrother procedure itself (input form: brother_fuzz_input.h): it
// runs in a private temporary home with the batch presenter, on an image buffer of exactly the
// image's length, and after each input checks that every file it made is a design file of the
// read directory. Images that claim more than a few designs are measured only, to keep a run
// short (the layout target covers them).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "brother_fuzz_input.h"
#include "decode_fuzz_home.h"

extern "C" int32_t ProcessBrother(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

namespace {

constexpr uint32_t kMaxDesignsRun = 6;

decoderfuzz::Home g_home;

bool isDesignName(const std::string& name) {
  // "z" + three or more digits + ".pec", nothing else
  if (name.size() < 8 || name[0] != 'z' || name.compare(name.size() - 4, 4, ".pec") != 0) return false;
  for (size_t i = 1; i + 4 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-brother-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image = brotherfuzz::ImageOf(data, size);
  svx::cards::BrotherCard card;
  if (svx::cards::OpenBrotherCard(svx::ByteView{image.data(), image.size()}, &card) == nullptr &&
      card.designs > kMaxDesignsRun)
    return 0;
  quibSetNumeric(g_home.data, "debug", size & 1);
  g_home.decode(ProcessBrother, image);
  g_home.checkAndClear(isDesignName);
  return 0;
}
