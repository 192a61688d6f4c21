// HUC images into PEC: hoop choice, the first block's move, the HUC stitch forms and long
// moves, the HUC-to-PEC colour list and the part frames of multi-position designs.
#include "design/huc2pec.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"
#include "design/huc_image.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"

namespace svx {
namespace {

constexpr const char* kName = "HUC2PEC";
constexpr size_t kExtraOutput = 2024;
// A long move within this reach is written as one jump record; beyond it, as jump pieces.
constexpr int32_t kLongMoveReach = 2047;
constexpr uint8_t kLongForm = 0x80, kFlagJump = 0x20;
constexpr uint8_t kEndOfData = 0xFF;

struct Hoop {
  int32_t w, h;
};
// In the order they are tried; the first that holds the design centred on its origin wins.
constexpr Hoop kHoops[] = {{1000, 1000}, {1300, 1800}, {1800, 1300}, {1600, 2600}, {2600, 1600}};

struct Placement {
  uint32_t width = 0, height = 0;
  // Where the design origin lies from the PEC start position.
  int64_t originX = 0, originY = 0;
};

Placement placeDesign(const HucHeader& h) {
  const int64_t symW = 2 * std::max(std::abs(int64_t(h.minX)), std::abs(int64_t(h.maxX)));
  const int64_t symH = 2 * std::max(std::abs(int64_t(h.minY)), std::abs(int64_t(h.maxY)));
  Placement p;
  for (const Hoop& hoop : kHoops) {
    if (symW <= hoop.w && symH <= hoop.h) {
      p.width = uint32_t(hoop.w), p.height = uint32_t(hoop.h);
      p.originX = hoop.w / 2, p.originY = hoop.h / 2;
      return p;
    }
  }
  // No hoop: the design's own box, its corner at the start position. A header whose largest
  // value lies below its smallest gives an empty size rather than a wrapped one.
  p.width = uint32_t(std::max<int64_t>(0, int64_t(h.maxX) - h.minX));
  p.height = uint32_t(std::max<int64_t>(0, int64_t(h.maxY) - h.minY));
  p.originX = -int64_t(h.minX), p.originY = -int64_t(h.minY);
  return p;
}

struct Block {
  uint32_t units = 0;
  uint8_t colour = 0;
  int32_t x = 0, y = 0;
};

Block readBlock(ByteView img, uint32_t index) {
  const size_t at = kHucHeaderSize + kHucEntrySize * size_t(index);
  Block b;
  uint32_t v = 0;
  img.u16be(at + kHucEntryUnits, &b.units);
  img.u8(at + kHucEntryColour, &v), b.colour = uint8_t(v);
  img.u16be(at + kHucEntryStartX, &v), b.x = int16_t(uint16_t(v));
  img.u16be(at + kHucEntryStartY, &v), b.y = int16_t(uint16_t(v));
  return b;
}

// One step in the short form when it fits, else the long form with the flags given.
void putStep(PecOut& out, int32_t s, uint8_t flags) {
  if (flags == 0 && s >= -64 && s < 64) {
    out.put(uint8_t(s >= 0 ? s : s + 128));
    return;
  }
  out.put(uint8_t(kLongForm | flags | ((s >> 8) & 0x0F)));
  out.put(uint8_t(s & 0xFF));
}

void putRecord(PecEncoder& enc, int32_t dx, int32_t dy, uint8_t flags) {
  putStep(*enc.out, dx, flags);
  putStep(*enc.out, dy, flags);
  ++enc.records;
}

// A long move is a jump: one record with the jump flag while both steps fit the 12-bit field,
// else jump pieces (two halves, more only when a half would still not fit); the zero record
// follows, as after every jump.
void putLongMove(PecEncoder& enc, int32_t dx, int32_t dy) {
  const int32_t mag = std::max(std::abs(dx), std::abs(dy));
  const int32_t pieces = mag <= kLongMoveReach ? 1 : std::max<int32_t>(2, (mag + kLongMoveReach - 1) / kLongMoveReach);
  int32_t restX = dx, restY = dy;
  for (int32_t left = pieces; left > 0; --left) {
    const int32_t px = restX - restX * (left - 1) / left, py = restY - restY * (left - 1) / left;
    putRecord(enc, px, py, kFlagJump);
    restX -= px, restY -= py;
  }
  putRecord(enc, 0, 0, 0);
}

// The encoder splits a move into at most 64 records; a move of a broken image beyond that is
// cut rather than wrapped.
constexpr int64_t kMaxFirstMove = 63 * int64_t(kPecMaxLongStep);
int32_t clampStep(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kMaxFirstMove, kMaxFirstMove)); }

// Writes one block's records; pos is the design position reached so far.
void encodeBlock(ByteView img, const Block& b, size_t at, PecEncoder& enc, int64_t* posX, int64_t* posY) {
  const size_t end = at + 2 * size_t(b.units);
  // The first record carries the move to the block's start and a long move that opens it.
  int64_t moveX = b.x - *posX, moveY = b.y - *posY;
  *posX = b.x, *posY = b.y;
  size_t used = 0;
  HucStep s = HucDecodeUnit(img.data, at, end, &used);
  if (used == kHucLongMoveBytes) {
    moveX += s.dx, moveY += s.dy;
    *posX += s.dx, *posY += s.dy;
    at += used;
  }
  PecEncodeRecord(enc, clampStep(moveX), clampStep(moveY), false);
  while (at < end) {
    s = HucDecodeUnit(img.data, at, end, &used);
    if (used == 0) return;  // a long move cut off by the block's end
    const uint8_t code = img.data[at + 1];
    if (used == kHucLongMoveBytes) {
      putLongMove(enc, s.dx, s.dy);
    } else if (s.moves) {
      putRecord(enc, s.dx, s.dy, 0);
    } else if (code == 0x00 || code == kHucStill) {
      putRecord(enc, 0, 0, 0);
    }  // other escape pairs carry nothing
    *posX += s.dx, *posY += s.dy;
    at += used;
  }
}

struct Design {
  ByteView img;
  HucHeader header;
  Placement place;
  std::string label;
  std::vector<uint8_t> colours;
  int frame = kFramePlain;
};

// Builds the whole PEC file image into out (which may only count); the position just after
// the stitch data's end mark.
size_t buildImage(const Design& d, PecOut& out) {
  out.put(kPecSignature, kPecFileBlock);
  PecWriteBlockHeader(out, d.label, d.colours.data(), d.colours.size());
  PecWriteSectionHeader(out, d.place.width, d.place.height);
  PecEncoder enc;
  enc.out = &out;
  enc.order = PecSplitOrder::LimitFirst;
  int64_t posX = -d.place.originX, posY = -d.place.originY;
  size_t at = d.header.dataAt;
  for (uint32_t i = 0; i < d.header.blocks; ++i) {
    const Block b = readBlock(d.img, i);
    PecEncodeColourChange(enc);
    encodeBlock(d.img, b, at, enc, &posX, &posY);
    at += 2 * size_t(b.units);
  }
  out.put(kEndOfData);
  const size_t afterEnd = out.len;
  if (!out.counting && !out.overflow && out.len + kThumbBytes <= out.cap) {
    PecSetThumbOffset(out.data, kPecFileBlock, afterEnd);
    RenderPecThumbnail(out.data + afterEnd, d.frame, out.data, afterEnd, -1);
    out.len += kThumbBytes;
  } else {
    for (size_t k = 0; k < kThumbBytes; ++k) out.put(0);
  }
  return afterEnd;
}

int frameOf(uint8_t hoopCode) {
  switch (hoopCode) {
    case 'A': return kFrameA;
    case 'B': return kFrameB;
    case 'C': return kFrameC;
    default: return kFramePlain;
  }
}

// The HUC reader: the header, the block colours and the placement of the design; the buffer
// is the larger of the input and 2024 bytes more, and twice the input.
int readHuc(const ConverterInput& input, const char*, PecPlan* plan) {
  auto design = std::make_shared<Design>();
  Design& d = *design;
  d.img = input.in;
  if (!ParseHucHeader(d.img, &d.header)) return RefuseConversion("HUC2PEC: the block table lies beyond the image");
  size_t dataEnd = d.header.dataAt;
  for (uint32_t i = 0; i < d.header.blocks; ++i) {
    const Block b = readBlock(d.img, i);
    dataEnd += 2 * size_t(b.units);
    d.colours.push_back(HucBlockToPec(b.colour));
  }
  if (dataEnd > d.img.size)
    return RefuseConversion("HUC2PEC: the stitch data run beyond the end of the image");
  // An image without blocks still gives a PEC block of one colour.
  if (d.colours.empty()) d.colours.push_back(HucBlockToPec(0));
  d.label.assign(reinterpret_cast<const char*>(d.img.data) + kHucLabelAt, kHucLabelSize);
  d.place = placeDesign(d.header);
  d.frame = frameOf(d.img.data[kHucHoopAt]);

  plan->capacity = std::max(size_t(d.img.size) + kExtraOutput, 2 * size_t(d.img.size));
  plan->write = [design](PecOut& out) {
    const size_t afterEnd = buildImage(*design, out);
    if (out.counting || out.overflow) return 0;
    const size_t dataAt = kPecFileBlock + kSecStitches;
    return CountPecRecords(out.data + dataAt, afterEnd - dataAt);
  };
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int HUC2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunPecConverter(kName, kTypeHuc, readHuc, outPath, outBuf, outSize, inPath, inImage, inSize);
}
