// EMD files: the 48-byte header, then 2-byte records with y growing upwards: (x, y) a stitch,
// 80 80 x y a move (80 80 00 00 a stitch in place), 80 2A a colour change, 80 7D the opening,
// 80 FD the end. The design starts at its corner (smallest x, largest y). The colour file that
// goes beside it comes from EmdColourText.
#include <algorithm>

#include "design/design_encoders.h"
#include "design/emd_format.h"
#include "design/huc_image.h"
#include "design/thread_colours.h"

namespace svx {
namespace {

constexpr int32_t kReach = 127;
constexpr uint8_t kEscape = 0x80, kMove = 0x80, kChange = 0x2A, kOpen = 0x7D, kEnd = 0xFD;
constexpr int kDirectPalette = 28;  // colours above take palette entry 0

struct EmdOut {
  std::vector<uint8_t>* f;
  uint32_t records = 0;
  bool lastIsMove = false;
  void put(uint8_t a, uint8_t b) { f->push_back(a), f->push_back(b); }
  void record(int32_t x, int32_t y) {
    put(uint8_t(int8_t(x)), uint8_t(int8_t(y)));
    ++records;
    lastIsMove = false;
  }
  void moveRecord(int32_t x, int32_t y) {
    put(kEscape, kMove);
    record(x, y);
    lastIsMove = true;
  }
  // A move of no length is left out: 80 80 00 00 would put the needle down in a jump.
  void move(int32_t dx, int32_t dy) {
    SplitMove(dx, dy, kReach, [&](int32_t x, int32_t y) { moveRecord(x, -y); });
  }
  void stitch(int32_t dx, int32_t dy) {
    if (-dy > kReach) {  // a HUC y of -128 is 128 upwards: two halves
      record(dx / 2, -(dy / 2));
      dx -= dx / 2, dy -= dy / 2;
    }
    record(dx, -dy);
  }
};

}  // namespace

int EncodeEmd(ByteView huc, const char*, std::vector<uint8_t>* out) {
  EncoderDesign d;
  if (int r = ReadHucForEncoding(huc, &d); r < 0) return r;
  std::vector<uint8_t> body;
  EmdOut e{&body};
  e.put(kEscape, kOpen);
  ++e.records;
  e.move(d.startX - d.minX, d.startY - d.maxY);
  for (size_t b = 0; b < d.blocks.size(); ++b) {
    if (b > 0) e.put(kEscape, kChange);
    for (const Motion& m : d.blocks[b].motions) {
      if (m.kind == MotionKind::Jump) e.move(m.dx, m.dy);
      else if (m.kind == MotionKind::Still) e.moveRecord(0, 0);
      else e.stitch(m.dx, m.dy);
    }
  }
  if (e.lastIsMove) e.put(0x00, 0x00);
  e.put(kEscape, kEnd);
  const auto header = EmdHeader({.width = uint32_t(std::max(0, d.maxX - d.minX)),
                                 .height = uint32_t(std::max(0, d.maxY - d.minY)),
                                 .colours = uint32_t(d.blocks.size()),
                                 .stitches = e.records});
  out->assign(header.begin(), header.end());
  out->insert(out->end(), body.begin(), body.end());
  return int(e.records);
}

std::string EmdColourText(ByteView huc) {
  HucHeader h;
  if (!ParseHucHeader(huc, &h)) return "";
  return EmdColourFile(h.blocks, [&](uint32_t j) {
    const int c = huc.data[kHucHeaderSize + kHucEntrySize * j + kHucEntryColour];
    return VikingRgb(c > kDirectPalette ? 0 : c);
  });
}

}  // namespace svx
