// Designs of the design list in HUC form.
#include "cards/card_huc.h"

#include <cstdlib>

#include "cards/card_designs.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/huc_converters.h"
#include "design/huc_image.h"
#include "design/huc_rotate.h"
#include "design/huc_route.h"

namespace svx::cards {

int ReadDesignSource(const std::string& path, DesignSource* source) {
  // Path and type are set before the read, so they hold even when the read fails.
  source->path = path;
  source->type = DesignTypeForPath(path);
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (ReadWholeFile(path.c_str(), &bytes, &size) != 0) return kMsgCannotOpen;
  source->bytes.assign(bytes, bytes + size);
  // The whole-file buffer is released once its bytes are copied.
  std::free(bytes);
  return 0;
}

int HucByHeader(ByteView file, std::vector<uint8_t>* huc) {
  uint32_t blocks = 0, units = 0;
  if (!file.u8(kHucBlockCountAt, &blocks) || !file.u16be(kHucUnitsAt, &units)) return kMsgNotRecognised;
  // Header, one entry per block, then two bytes per unit; bytes past this length are dropped.
  const size_t length = kHucHeaderSize + kHucEntrySize * blocks + 2 * size_t(units);
  if (length > file.size) return kMsgNotRecognised;
  huc->assign(file.data, file.data + length);
  return 0;
}

namespace {

constexpr int kQuarterTurn = 1;

// The hoop check of a HUC image's extents: cancelled, or the design turned when the person asks.
int hoopCheck(uint32_t owner, HQUIB data, const std::string& path, std::vector<uint8_t>* huc) {
  const ByteView h{huc->data(), huc->size()};
  // Extents are signed 16-bit big-endian values; width and height are maximum less minimum.
  const int32_t width = h.s16be(kHucMaxXAt) - h.s16be(kHucMinXAt), height = h.s16be(kHucMaxYAt) - h.s16be(kHucMinYAt);
  const int answer = CheckHoopFit(owner, data, path.c_str(), width, height);
  if (answer == kAnswerCancel) return kHucCancelled;
  // Any answer other than yes or cancel keeps the design as it is.
  if (answer != kAnswerYes) return 0;
  std::vector<uint8_t> turned;
  // The image is replaced only when the quarter turn succeeds.
  if (RotateHucQuarterTurns(h, kQuarterTurn, &turned) != 0) return kMsgNotRecognised;
  *huc = std::move(turned);
  return 0;
}

// The output of a converter call in HUC form. 0, or 103.
int converted(int result, uint8_t* out, uint32_t size, std::vector<uint8_t>* huc) {
  std::vector<uint8_t> bytes;
  // The converter's buffer is freed whether or not the call succeeded; on failure nothing is
  // copied.
  if (result >= 0 && out) bytes.assign(out, out + size);
  std::free(out);
  return result >= 0 ? HucByHeader(ByteView{bytes.data(), bytes.size()}, huc) : kMsgNotRecognised;
}

}  // namespace

int SourceToHuc(uint32_t owner, HQUIB data, const DesignSource& s, std::vector<uint8_t>* huc) {
  // An unknown kind, or one whose check refuses the bytes, gives 103 without a conversion.
  if (!s.type || s.type->check(s.view()) < 0) return kMsgNotRecognised;
  int m = 0;
  if (s.type->code == kTypeHuc) {
    m = HucByHeader(s.view(), huc);
  } else {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    const int r = ConvertDesignToHuc(nullptr, &out, &size, s.path.c_str(), s.bytes.data(), uint32_t(s.bytes.size()));
    m = converted(r, out, size, huc);
  }
  // The hoop check runs only on a design that converted.
  return m ? m : hoopCheck(owner, data, s.path, huc);
}

int PecPartToHuc(uint32_t owner, HQUIB data, const std::string& path, ByteView pec, int hoop,
                 std::vector<uint8_t>* huc) {
  uint8_t* out = nullptr;
  uint32_t size = 0;
  // The hoop byte goes to the converter unchanged.
  const int r = PEC2HUCHoop(nullptr, &out, &size, path.c_str(), pec.data, uint32_t(pec.size), hoop);
  const int m = converted(r, out, size, huc);
  return m ? m : hoopCheck(owner, data, path, huc);
}

}  // namespace svx::cards
