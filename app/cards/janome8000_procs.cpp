// Janome8000 and ProcessJanome8000Card: the Janome 8000 layout and decoder bound to the design
// list, the data files and the read folder.
#include "cards/compile_common.h"
#include "cards/janome8000_image.h"
#include "cards/janome_procs.h"
#include "frm.h"

namespace svx::cards {
namespace {

constexpr uint32_t kMaxPath = 1023;
constexpr uint32_t kStyleInfo = 64, kStyleNone = 0;

void showRefusal(const CompileJob& job, const Janome8000Result& r) {
  const std::string path = DesignSourcePath(job, r.failedDesign);
  switch (r.message) {
    case kMsgDataFile: frmDoMessageEx(job.owner, kStyleNone, 0, kMsgDataFile); break;
    case kMsgNoRoom: frmDoMessageEx(job.owner, kStyleInfo, 0, kMsgNoRoom); break;
    case kMsgTooLarge:
      ShowStopText(job.owner, path + " is larger than 85 x 70 mm, the most a Janome 8000 card takes.");
      break;
    default: ShowPathMessage(job.owner, kStyleInfo, r.message, path);
  }
}

// A data file of the program, or empty when it is missing or shorter than least.
std::vector<uint8_t> dataFile(const char* name, size_t least, size_t most) {
  std::vector<uint8_t> b = ReadDataFile(name, most);
  if (b.size() < least) b.clear();
  return b;
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t Janome8000(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv;
  CompileJob job;
  job.owner = wnd, job.temp = temp, job.data = data;
  ImageBuffer image;
  if (!image.allocate(kJ8kImage, 0xFF)) return -1;
  const std::vector<uint8_t> ctrl = dataFile("8000ctrl.bin", kJ8kCtrlSize, kJ8kCtrlSize);
  // One byte more than the screen area could take tells a file that is too long.
  const std::vector<uint8_t> bmp = dataFile("8000bmp.bin", 1, kJ8kScreenEnd - kJ8kScreen + 1);
  if (ctrl.empty() || bmp.empty()) {
    frmDoMessageEx(wnd, kStyleNone, 0, kMsgDataFile);
    return -1;
  }
  if (RefuseLongList(&job, kJ8kMaxDesigns, kMaxPath) != 0) return -1;
  if (CountDesignFiles(&job, kMaxPath) != 0) return -1;
  std::vector<SewDesign> designs;
  if (ReadSewDesigns(&job, &designs) != 0) return -1;
  const Janome8000Result r = LayoutJanome8000(designs, svx::ByteView{ctrl.data(), ctrl.size()},
                                              svx::ByteView{bmp.data(), bmp.size()}, svx::ByteSpan{image.data, image.size});
  if (r.message != 0) {
    showRefusal(job, r);
    return -1;
  }
  StoreListPicTable(job);
  WriteDebugImage(data, image.data, image.size);
  return HandOverImage(data, &image, kJ8kImage, r.stitches);
}

extern "C" int32_t ProcessJanome8000Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  return WriteDecodedCard(wnd, data, DecodeJanome8000, kJ8kReadIndex);
}
