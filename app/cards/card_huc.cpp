// Designs of the design list in HUC form.
#include "cards/card_huc.h"

#include <cstdlib>

#include "cards/card_designs.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/huc_image.h"

namespace svx::cards {

int ReadDesignSource(const std::string& path, DesignSource* source) {
  source->path = path;
  source->type = DesignTypeForPath(path);
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (ReadWholeFile(path.c_str(), &bytes, &size) != 0) return kMsgCannotOpen;
  source->bytes.assign(bytes, bytes + size);
  std::free(bytes);
  return 0;
}

int HucByHeader(ByteView file, std::vector<uint8_t>* huc) {
  uint32_t blocks = 0, units = 0;
  if (!file.u8(kHucBlockCountAt, &blocks) || !file.u16be(kHucUnitsAt, &units)) return kMsgNotRecognised;
  const size_t length = kHucHeaderSize + kHucEntrySize * blocks + 2 * size_t(units);
  if (length > file.size) return kMsgNotRecognised;
  huc->assign(file.data, file.data + length);
  return 0;
}

bool HucHoopCheck(uint32_t owner, HQUIB data, const std::string& path, ByteView h) {
  const int32_t width = h.s16be(kHucMaxXAt) - h.s16be(kHucMinXAt), height = h.s16be(kHucMaxYAt) - h.s16be(kHucMinYAt);
  return CheckHoopFit(owner, data, path.c_str(), width, height) != kAnswerCancel;
}

int SourceToHuc(uint32_t owner, HQUIB data, const DesignSource& s, std::vector<uint8_t>* huc) {
  if (!s.type || s.type->check(s.view()) < 0) return kMsgNotRecognised;
  int m = 0;
  if (s.type->code == kTypeHuc) {
    m = HucByHeader(s.view(), huc);
  } else if (s.type->info == InfoRoute::ToHucInfo) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    const int r = s.type->converter(nullptr, &out, &size, s.path.c_str(), s.bytes.data(), uint32_t(s.bytes.size()));
    std::vector<uint8_t> converted;
    if (r >= 0 && out) converted.assign(out, out + size);
    std::free(out);
    m = r >= 0 ? HucByHeader(ByteView{converted.data(), converted.size()}, huc) : kMsgNotRecognised;
  } else {
    m = kMsgNotRecognised;  // the route through PEC into HUC is not part of this version yet
  }
  if (m) return m;
  return HucHoopCheck(owner, data, s.path, ByteView{huc->data(), huc->size()}) ? 0 : kHucCancelled;
}

}  // namespace svx::cards
