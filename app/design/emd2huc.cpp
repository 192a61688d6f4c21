// EMD into HUC, by way of VIP: the EMD records become the three stitch arrays of a VIP image
// (attributes, x, y; compressed), its colours the VIP colour table (scrambled), and VIP2HUC
// does the rest. EMD: a 48-byte header ("JEMD"), then 2-byte records, y growing upwards:
// (x, y) a stitch, 80 80 x y a move (80 80 00 00 a stitch without movement), 80 2A a colour
// change, 80 7D the opening record, 80 FD the end. The colours come from the colour file beside
// the design (extension "col": the count, then "number,red,green,blue" lines); without one,
// block i takes the Viking matching colour (i mod 29) + 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "design/compress.h"
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/pec_writer.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svx {
namespace {

constexpr size_t kEmdHeaderSize = 48;
constexpr uint8_t kEscape = 0x80;
constexpr uint8_t kMove = 0x80, kChange = 0x2A, kEnd = 0xFD;  // 0x7D (open) needs no handling

constexpr uint8_t kAttrStitch = 0x80, kAttrJump = 0x81, kAttrChange = 0x84, kAttrLast = 0x90;

// VIP layout.
const uint8_t kVipSignature[] = {0x5D, 0xFC, 0x90, 0x01};
constexpr size_t kVipStitchesAt = 4, kVipColoursAt = 8, kVipExtentsAt = 12;
constexpr size_t kVipArraysAt = 20;  // attribute, x and y offsets
constexpr size_t kVipTableAt = 46;

struct Arrays {
  std::vector<uint8_t> attr, x, y;
  void add(uint8_t a, uint8_t dx, uint8_t dy) {
    attr.push_back(a);
    x.push_back(dx);
    y.push_back(dy);
  }
};

void readRecords(ByteView in, Arrays* s, uint32_t* blocks) {
  *blocks = 1;
  size_t i = kEmdHeaderSize;
  while (i + 2 <= in.size) {
    const uint8_t b0 = in.data[i], b1 = in.data[i + 1];
    i += 2;
    if (b0 != kEscape) {
      s->add(kAttrStitch, b0, b1);
    } else if (b1 == kMove) {
      if (i + 2 > in.size) break;
      const uint8_t dx = in.data[i], dy = in.data[i + 1];
      i += 2;
      s->add(dx == 0 && dy == 0 ? kAttrStitch : kAttrJump, dx, dy);
    } else if (b1 == kChange) {
      s->add(kAttrChange, 0, 0);
      ++*blocks;
    } else if (b1 == kEnd) {
      break;
    }  // the opening record and unknown codes carry nothing
  }
  s->add(kAttrLast, 0, 0);
}

// The colour file beside the design; entries beyond it keep their defaults.
void readColourFile(const char* inPath, std::vector<uint8_t>* plain, uint32_t blocks) {
  if (!inPath || !*inPath) return;
  if (plat::extensionDot(inPath) == std::string::npos) return;
  std::ifstream f(plat::replaceExtension(inPath, "col"));
  std::string line;
  if (!f || !std::getline(f, line)) return;
  while (std::getline(f, line)) {
    int n = 0, r = 0, g = 0, b = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%d", &n, &r, &g, &b) != 4 || n < 1 || uint32_t(n) > blocks) continue;
    uint8_t* e = plain->data() + 4 * size_t(n - 1);
    e[0] = uint8_t(std::clamp(r, 0, 255));
    e[1] = uint8_t(std::clamp(g, 0, 255));
    e[2] = uint8_t(std::clamp(b, 0, 255));
  }
}

// Builds the VIP image; 0 or -2.
int buildVip(ByteView in, const char* inPath, std::vector<uint8_t>* vip, uint32_t* stitches) {
  Arrays s;
  uint32_t blocks = 0;
  readRecords(in, &s, &blocks);
  int32_t x = 0, y = 0, lo[2] = {0, 0}, hi[2] = {0, 0};
  for (size_t k = 0; k < s.attr.size(); ++k) {
    x += int8_t(s.x[k]);
    y += int8_t(s.y[k]);
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  }
  std::vector<uint8_t> plain(4 * size_t(blocks), 0);
  for (uint32_t b = 0; b < blocks; ++b) {
    Rgb c = VikingMatchRgb(int(b % 29 + 1));
    plain[4 * b] = c.r, plain[4 * b + 1] = c.g, plain[4 * b + 2] = c.b;
  }
  readColourFile(inPath, &plain, blocks);

  const std::vector<uint8_t>* arrays[3] = {&s.attr, &s.x, &s.y};
  MallocBuffer<> packed[3];
  size_t packedLen[3] = {};
  for (int k = 0; k < 3; ++k) {
    int rc = Compress(arrays[k]->data(), arrays[k]->size(), &packed[k].p, &packedLen[k]);
    if (rc != COMPRESS_OK) return -2;
  }
  std::vector<uint8_t>& v = *vip;
  v.assign(kVipTableAt + plain.size(), 0);
  std::memcpy(v.data(), kVipSignature, sizeof kVipSignature);
  StoreLe32(v.data() + kVipStitchesAt, uint32_t(s.attr.size()));
  StoreLe32(v.data() + kVipColoursAt, blocks);
  StoreLe16(v.data() + kVipExtentsAt, uint32_t(hi[0]));
  StoreLe16(v.data() + kVipExtentsAt + 2, uint32_t(hi[1]));
  StoreLe16(v.data() + kVipExtentsAt + 4, uint32_t(lo[0]));
  StoreLe16(v.data() + kVipExtentsAt + 6, uint32_t(lo[1]));
  VipScramble(plain.data(), v.data() + kVipTableAt, std::min(plain.size(), kVipKeySize));
  for (int k = 0; k < 3; ++k) {
    StoreLe32(v.data() + kVipArraysAt + 4 * size_t(k), uint32_t(v.size()));
    v.insert(v.end(), packed[k].p, packed[k].p + packedLen[k]);
  }
  *stitches = uint32_t(s.attr.size());
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int EMD2VIP(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  ConverterInput input;
  if (int r = LoadConverterInput(kTypeEmd, inPath, inImage, inSize, &input); r < 0) return r;
  if (input.in.size < kEmdHeaderSize || CheckEmd(input.in) < 0) return failWith(kErrOtherSignature);
  if (!outBuf && !outPath && (!inPath || !*inPath)) return -3;  // nowhere to put the output
  std::vector<uint8_t> vip;
  uint32_t stitches = 0;
  if (int r = buildVip(input.in, inPath, &vip, &stitches); r < 0) return r;
  uint8_t* built = static_cast<uint8_t*>(std::malloc(vip.size()));
  if (!built) return -2;
  std::memcpy(built, vip.data(), vip.size());
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "vip", built, vip.size(), int(stitches));
}

extern "C" int EMD2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  MallocBuffer<> vip;
  uint32_t vipSize = 0;
  int r = EMD2VIP(nullptr, &vip.p, &vipSize, inPath, inImage, inSize);
  if (r < 0) return r;
  return VIP2HUC(outPath, outBuf, outSize, inPath, vip.p, vipSize);
}
