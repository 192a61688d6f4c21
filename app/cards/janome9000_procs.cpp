// Janome9000_29F040, ProcessJanome9000DCard and ProcessJanome9000LCard: the Janome 9000
// layout and decoders bound to the design list, the data files and the read folder.
#include <strings.h>


#include "cards/compile_common.h"
#include "cards/janome9000_image.h"
#include "cards/janome_procs.h"
#include "frm.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kMaxPath = 1023, kMaxType = 1023;
constexpr uint32_t kStyleStop = 16, kStyleInfo = 64, kStyleNone = 0;
constexpr uint32_t kCaptionCard = 119;
constexpr int kMsgWrongCard = 175;
// The type item is compared with each of these without regard to case.
constexpr const char* kChips[] = {"29F040", "29C040", "29F400"};

bool chipTakesThisCard(const std::string& type) {
  for (const char* c : kChips)
    if (strcasecmp(type.c_str(), c) == 0) return true;
  return false;
}

void showRefusal(const CompileJob& job, const Janome9000Result& r) {
  const std::string path = DesignSourcePath(job, r.failedDesign);
  // A data-file problem is shown without a path, a colour-count refusal gets its own stop text,
  // and every other message names the refused design's file.
  if (r.message == kMsgDataFile) frmDoMessageEx(job.owner, kStyleNone, 0, kMsgDataFile);
  else if (r.message == kMsgColourCount) ShowStopText(job.owner, path + " has more than 12 colours, or none: a Janome 9000 card takes 1 to 12.");
  else ShowPathMessage(job.owner, kStyleInfo, r.message, path);
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t Janome9000_29F040(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv;
  CompileJob job;
  job.owner = wnd, job.temp = temp, job.data = data;
  // The list length and the design files are checked before the chip type, so these refusals come
  // first.
  if (RefuseLongList(&job, kJ9kMaxDesigns, kMaxPath) != 0) return -1;
  if (CountDesignFiles(&job, kMaxPath) != 0) return -1;
  // A chip outside the list stops before any image memory is allocated or data file is read.
  if (!chipTakesThisCard(quib::ItemText(data, items::kType, kMaxType))) {
    frmDoMessageEx(wnd, kStyleStop, kCaptionCard, kMsgWrongCard);
    return -1;
  }
  ImageBuffer image;
  if (!image.allocate(kJ9kImage, 0xFF)) return -1;
  // At most kJ9kTemplate bytes are read; a shorter file is refused here and checked again inside
  // the layout.
  const std::vector<uint8_t> templ = ReadDataFile("janome.bin", kJ9kTemplate);
  if (templ.size() < kJ9kTemplate) {
    frmDoMessageEx(wnd, kStyleNone, 0, kMsgDataFile);
    return -1;
  }
  std::vector<SewDesign> designs;
  if (ReadSewDesigns(&job, &designs) != 0) return -1;
  const Janome9000Result r = LayoutJanome9000(designs, svx::ByteView{templ.data(), templ.size()},
                                              svx::ByteSpan{image.data, image.size});
  if (r.message != 0) {
    showRefusal(job, r);
    return -1;
  }
  // The picture table is stored only after the layout has accepted every design.
  StoreListPicTable(job);
  WriteDebugImage(data, image.data, image.size);
  return HandOverImage(data, &image, kJ9kImage, r.stitches);
}

extern "C" int32_t ProcessJanome9000DCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  // Both decoders share the write path and record the same read index.
  return WriteDecodedCard(wnd, data, DecodeJanome9000D, kJ9kReadIndex);
}

extern "C" int32_t ProcessJanome9000LCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  return WriteDecodedCard(wnd, data, DecodeJanome9000L, kJ9kReadIndex);
}
