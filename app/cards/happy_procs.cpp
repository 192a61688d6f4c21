// Happy29F040 and ProcessHappyCard: the Happy card compiler and decoder procedures. EPL files
// go onto the card as they are; every other design is brought into HUC form and written as EPL.
#include <cstdio>
#include <string>
#include <vector>

#include "cards/card_huc.h"
#include "cards/compile_common.h"
#include "cards/decode_kit.h"
#include "cards/happy_image.h"
#include "design/epl_writer.h"
#include "frm.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kMaxPath = 1023, kMaxType = 1023;
constexpr uint32_t kStyleInfo = 64;

// The EPL form of one design of the list. 0, kHucCancelled, or a message.
int eplOf(uint32_t owner, HQUIB data, const std::string& path, std::vector<uint8_t>* epl) {
  DesignSource s;
  if (int m = ReadDesignSource(path, &s)) return m;
  if (s.type && s.type->code == kTypeEpl) {
    if (s.type->check(s.view()) < 0) return kMsgNotRecognised;
    *epl = std::move(s.bytes);
    return 0;
  }
  std::vector<uint8_t> huc;
  if (int m = SourceToHuc(owner, data, s, &huc)) return m;
  return HucToEpl(ByteView{huc.data(), huc.size()}, epl) == 0 ? 0 : kMsgNotRecognised;
}

int32_t compile(uint32_t owner, HQUIB temp, HQUIB data) {
  CompileJob job;
  job.owner = owner;
  job.data = data;
  if (CountDesignFiles(&job, kMaxPath) != 0) return -1;
  std::vector<std::vector<uint8_t>> epls(job.rows.size());
  std::vector<EplDesign> designs(job.rows.size());
  for (size_t i = 0; i < job.rows.size(); ++i) {
    int m = eplOf(owner, data, job.rows[i], &epls[i]);
    if (m == 0) m = ReadEplDesign(ByteView{epls[i].data(), epls[i].size()}, &designs[i]);
    if (m == kHucCancelled) return -1;
    if (m) return ShowPathMessage(owner, kStyleInfo, m, job.rows[i]), -1;
  }
  const std::string type = quib::ItemText(data, items::kType, kMaxType);
  ImageBuffer image;
  if (!image.allocate(HappyCapacity(type.c_str()), 0xFF)) return -1;
  HappyLayoutResult out;
  if (const int m = LayoutHappyImage(designs, ByteSpan{image.data, image.size}, &out)) {
    const size_t named = m == kMsgCardFull ? out.failedDesign : job.rows.size() - 1;
    ShowPathMessage(owner, kStyleInfo, m, job.rows.empty() ? std::string() : job.rows[named]);
    return -1;
  }
  StoreRowTable(temp, "PicTable", job.rows);  // one design a file
  WriteDebugImage(data, image.data, out.cardSize);
  return HandOverImage(data, &image, out.cardSize, out.stitches);
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t Happy29F040(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv;
  return compile(wnd, temp, data);
}

extern "C" int32_t ProcessHappyCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  DecodeSession session(wnd, data);
  const svx::ByteView image = DecodeImage(data);
  const uint32_t count = HappyDesignCount(image);
  uint32_t written = 0, stitches = 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> epl;
    uint32_t records = 0;
    char number[16];
    std::snprintf(number, sizeof number, "%03u", unsigned(i + 1));
    if (!DecodeHappyDesign(image, i, &epl, &records)) {
      // A block that leaves the card is left out; the designs after it may still be whole.
      frmDoMessageFmt(wnd, 16, "Not Happy", "Design %s of the card lies partly outside the card.", number);
      continue;
    }
    switch (WriteDecodedFile(&session, DecodePath(session, number, ".epl"), epl)) {
      case FileOutcome::Written: ++written, stitches += records; break;
      case FileOutcome::Skipped: break;
      case FileOutcome::Cancelled:
      case FileOutcome::Failed: return DecodeStopped(session, nullptr);
    }
  }
  const int32_t r = DecodeFinished(session, written, stitches);
  quibSetNumeric(data, "ReadIndex", kHappyReadIndex);
  return r;
}
