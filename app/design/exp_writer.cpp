// EXP files: 2-byte records (x, then y growing upwards, as signed bytes); 80 01 00 00 changes
// the colour before every block but the first; 80 04 x y is a jump. Positions start at the
// design origin; the first jump goes to the first block's start. No end record. The EXP check
// wants 16 bytes that do not open with four zeros: a design that would opens with jumps of
// nothing, as many as it needs.
#include "design/design_encoders.h"

namespace svx {
namespace {

constexpr int32_t kReach = 127;
constexpr uint8_t kEscape = 0x80, kChange = 0x01, kJump = 0x04;
constexpr size_t kCheckedBytes = 16;

struct ExpOut {
  std::vector<uint8_t>* f;
  uint32_t records = 0;
  void pair(int32_t a, int32_t b) {
    f->push_back(uint8_t(int8_t(a))), f->push_back(uint8_t(int8_t(b)));
  }
  void jump(int32_t dx, int32_t dy) {
    SplitMove(dx, dy, kReach, [&](int32_t x, int32_t y) {
      f->insert(f->end(), {kEscape, kJump});
      pair(x, -y);
      ++records;
    });
  }
  // A HUC y of -128 becomes 128 upwards, beyond a byte (and 0x80 there would read as a control
  // record's start): two halves.
  void stitch(int32_t dx, int32_t dy) {
    if (-dy > kReach) {
      pair(dx / 2, -(dy / 2));
      ++records;
      dx -= dx / 2, dy -= dy / 2;
    }
    pair(dx, -dy);
    ++records;
  }
};

}  // namespace

int EncodeExp(ByteView huc, const char*, std::vector<uint8_t>* out) {
  EncoderDesign d;
  if (int r = ReadHucForEncoding(huc, &d); r < 0) return r;
  out->clear();
  ExpOut e{out};
  e.jump(d.startX, d.startY);
  for (size_t b = 0; b < d.blocks.size(); ++b) {
    if (b > 0) {
      out->insert(out->end(), {kEscape, kChange, 0x00, 0x00});
      ++e.records;
    }
    for (const Motion& m : d.blocks[b].motions) {
      if (m.kind == MotionKind::Jump) e.jump(m.dx, m.dy);
      else e.stitch(m.dx, m.dy);
    }
  }
  size_t leads = out->size() >= 4 && (*out)[0] == 0 && (*out)[1] == 0 && (*out)[2] == 0 && (*out)[3] == 0 ? 1 : 0;
  while (4 * leads + out->size() < kCheckedBytes) ++leads;
  static const uint8_t kLead[] = {kEscape, kJump, 0x00, 0x00};
  for (size_t k = 0; k < leads; ++k) out->insert(out->begin(), kLead, kLead + 4);
  return int(e.records + leads);
}

}  // namespace svx
