// PCS: absolute coordinates in sixths of a millimetre behind a palette. PCM, PCD, PCQ and THR
// data are turned into a PCS image first.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plat/bytes.h"
#include "design/converters.h"
#include "design/design_types.h"
#include "design/dst_family.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"

namespace {

using namespace svx;

// PCS layout.
constexpr size_t kPcsPaletteCount = 2;  // u16
constexpr size_t kPcsPalette = 4;       // 4 bytes per entry: red, green, blue, 0
constexpr size_t kPcsEntryBytes = 4;
constexpr size_t kPcsRecordBytes = 9;   // x (4), y (4), type
constexpr size_t kPcsRecordType = 8;
constexpr uint8_t kPcsTypeStitch = 0;
constexpr uint8_t kPcsTypeChange = 3;
constexpr int32_t kPcsLimit = 10000;    // units either side of the centre

// PCM layout: big-endian fields, palette of colour numbers.
constexpr size_t kPcmPaletteEntries = 16;
constexpr size_t kPcmPalette = 4;        // u16 colour numbers
constexpr size_t kPcmCount = 36;         // u16 big-endian
constexpr size_t kPcmRecords = 38;

// The sixteen colours that PCM colour numbers name.
constexpr uint8_t kPcmColours[kPcmPaletteEntries][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x00, 0xFF}, {0x00, 0x80, 0x80},
    {0x00, 0xFF, 0xFF}, {0x80, 0x00, 0x80}, {0xFF, 0x00, 0xFF}, {0x80, 0x00, 0x00},
    {0xFF, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x00, 0xFF, 0x00}, {0x80, 0x80, 0x00},
    {0xFF, 0xFF, 0x00}, {0x80, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0xFF, 0xFF, 0xFF}};

constexpr uint32_t kDefaultColourCycle = 61;
constexpr uint32_t kMaxColourBlocks = 256;

int32_t coordinate(ByteView d, size_t off) {
  uint32_t v = 0;
  d.u32le(off, &v);
  return int32_t(v) >> 8;  // the top 24 bits, signed
}

// The PCS image of a PCM file: signature, 64-byte palette, count, records with their two
// 32-bit fields turned little-endian.
std::vector<uint8_t> pcmToPcs(ByteView in) {
  std::vector<uint8_t> out = {'2', in.at(1), uint8_t(kPcmPaletteEntries), 0};
  for (size_t i = 0; i < kPcmPaletteEntries; ++i) {
    uint32_t number = 0;
    in.u16be(kPcmPalette + 2 * i, &number);
    const uint8_t* c = kPcmColours[number % kPcmPaletteEntries];
    out.insert(out.end(), {c[0], c[1], c[2], 0});
  }
  uint32_t count = 0;
  in.u16be(kPcmCount, &count);
  const size_t avail = in.size > kPcmRecords ? (in.size - kPcmRecords) / kPcsRecordBytes : 0;
  count = uint32_t(std::min<size_t>(count, avail));
  out.push_back(uint8_t(count));
  out.push_back(uint8_t(count >> 8));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = in.data + kPcmRecords + i * kPcsRecordBytes;
    out.insert(out.end(), {r[3], r[2], r[1], r[0], r[7], r[6], r[5], r[4], r[8]});
  }
  return out;
}

// THR: a header with the stitch count, 12-byte stitches (x and y as 32-bit floats in sixths of
// a millimetre, an attribute word whose low four bits name the colour), then a bitmap name,
// the background colour and sixteen user colours (red, green, blue, 0).
constexpr size_t kThrStitchCount = 8;   // u16
constexpr size_t kThrHeader = 26;
constexpr size_t kThrExtension = 144;   // versions 1 and 2
constexpr size_t kThrStitchBytes = 12;
constexpr size_t kThrBitmapName = 16;
constexpr size_t kThrBackground = 4;
constexpr size_t kThrColours = 16;

int32_t thrUnits(ByteView in, size_t off) {
  uint32_t bits = 0;
  in.u32le(off, &bits);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  // Values beyond the PCS limit are kept out of range (and refused there), never overflowed.
  if (!(f > -1e6f && f < 1e6f)) return 0x7FFFFF;
  return int32_t(f);
}

std::vector<uint8_t> thrToPcs(ByteView in) {
  const uint8_t version = in.at(3);
  const size_t first = kThrHeader + (version == 1 || version == 2 ? kThrExtension : 0);
  uint32_t count = 0;
  in.u16le(kThrStitchCount, &count);
  const size_t avail = in.size > first ? (in.size - first) / kThrStitchBytes : 0;
  count = uint32_t(std::min<size_t>(count, avail));
  std::vector<uint8_t> out = {'2', 0, uint8_t(kThrColours), 0};
  const size_t coloursAt = first + size_t(count) * kThrStitchBytes + kThrBitmapName + kThrBackground;
  for (size_t i = 0; i < kThrColours; ++i)
    for (size_t k = 0; k < 4; ++k) out.push_back(k < 3 ? in.at(coloursAt + 4 * i + k) : 0);
  std::vector<uint8_t> recs;
  uint32_t written = 0;
  int colour = -1;
  auto put32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) recs.push_back(uint8_t(v >> (8 * k))); };
  for (uint32_t i = 0; i < count && written + 2 <= 0xFFFF; ++i) {
    const size_t at = first + size_t(i) * kThrStitchBytes;
    uint32_t attr = 0;
    in.u32le(at + 8, &attr);
    if (int(attr & 0x0F) != colour) {
      colour = int(attr & 0x0F);
      recs.insert(recs.end(), {uint8_t(colour), 0, 0, 0, 0, 0, 0, 0, kPcsTypeChange});
      ++written;
    }
    put32(uint32_t(thrUnits(in, at)) << 8);
    put32(uint32_t(thrUnits(in, at + 4)) << 8);
    recs.push_back(kPcsTypeStitch);
    ++written;
  }
  out.push_back(uint8_t(written));
  out.push_back(uint8_t(written >> 8));
  out.insert(out.end(), recs.begin(), recs.end());
  return out;
}

// PCD and PCQ hold the PCS layout; a colour count written in the high byte is taken from there.
std::vector<uint8_t> pcdToPcs(ByteView in) {
  std::vector<uint8_t> out(in.data, in.data + in.size);
  if (out.size() >= 4 && out[2] == 0) {
    out[2] = out[3];
    out[3] = 0;
  }
  return out;
}

struct PcsPoint {
  int32_t x, y;  // tenths of a millimetre
  uint8_t type;
  uint8_t colour;
};

// The records of a PCS image in tenths of a millimetre, with the palette entry of each block.
struct PcsDesign {
  std::vector<PcsPoint> pts;
  int32_t minx = 0, maxx = 0, miny = 0, maxy = 0;
  uint32_t paletteSize = 0;
  uint32_t count = 0;
  std::vector<int> blockEntries;  // palette entry of each colour block
};

int parsePcs(ByteView pcs, PcsDesign* d) {
  uint32_t n = 0, count = 0;
  if (!pcs.u16le(kPcsPaletteCount, &n)) return -2;
  const size_t countAt = kPcsPalette + kPcsEntryBytes * n;
  if (!pcs.u16le(countAt, &count)) return -2;
  const size_t first = countAt + 2;
  // The stitch count is bounded by the records the file really holds.
  const size_t avail = pcs.size > first ? (pcs.size - first) / kPcsRecordBytes : 0;
  count = uint32_t(std::min<size_t>(count, avail));
  d->paletteSize = n;
  d->count = count;
  d->pts.reserve(count);
  bool any = false, stitched = false;
  d->blockEntries = {0};  // a design that names no colour first uses entry 0
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = first + i * kPcsRecordBytes;
    const uint8_t type = pcs.data[at + kPcsRecordType];
    PcsPoint p{0, 0, type, pcs.data[at]};
    if (type == kPcsTypeChange) {
      // The first change before any stitch names block 0; each later one opens a block.
      if (!stitched) d->blockEntries[0] = p.colour;
      else d->blockEntries.push_back(p.colour);
      if (d->blockEntries.size() > kMaxColourBlocks) return RefuseConversion("PCS2PEC: more than 256 colour blocks");
      d->pts.push_back(p);
      continue;
    }
    const int32_t ux = coordinate(pcs, at), uy = coordinate(pcs, at + 4);
    if (ux < -kPcsLimit || ux > kPcsLimit || uy < -kPcsLimit || uy > kPcsLimit)
      return RefuseConversion("PCS2PEC: coordinate beyond 10000 units at record " + std::to_string(i));
    // The file's y grows upwards; PEC's grows downwards.
    p.x = ux * 10 / 6;
    p.y = -uy * 10 / 6;
    if (!any) d->minx = d->maxx = p.x, d->miny = d->maxy = p.y;
    any = stitched = true;
    d->minx = std::min(d->minx, p.x), d->maxx = std::max(d->maxx, p.x);
    d->miny = std::min(d->miny, p.y), d->maxy = std::max(d->maxy, p.y);
    d->pts.push_back(p);
  }
  return 0;
}

// The palette colour of a block's entry, or none when the entry is beyond the palette.
bool paletteRgb(ByteView pcs, const PcsDesign& d, int entry, uint8_t rgb[3]) {
  if (entry < 0 || uint32_t(entry) >= d.paletteSize) return false;
  std::memcpy(rgb, pcs.data + kPcsPalette + kPcsEntryBytes * size_t(entry), 3);
  return true;
}

// The parsed design and the PEC colour of each of its blocks.
struct PcsPlan {
  std::vector<uint8_t> converted;  // the PCS image made from another member, when one was
  PcsDesign d;
  std::vector<uint8_t> colours;
};

// Writes the PEC file image into out (which may only count); the records written.
int writePec(const PcsPlan& p, PecOut& out) {
  const PcsDesign& d = p.d;
  out.put(kPecSignature, kPecFileBlock);
  PecWriteBlockHeader(out, "design", p.colours.data(), p.colours.size());
  PecWriteSectionHeader(out, uint32_t(d.maxx - d.minx), uint32_t(d.maxy - d.miny));
  PecEncoder enc;
  enc.out = &out;
  int32_t x = d.minx, y = d.miny;  // the pen starts at the corner of the design
  bool stitched = false;
  for (const PcsPoint& pt : d.pts) {
    if (pt.type == kPcsTypeChange) {
      if (stitched) PecEncodeColourChange(enc);
      continue;
    }
    // The first record of a block is written as a trimmed move; a stitch there is sewn by the
    // zero record after it, as after every trimmed move.
    const bool opensBlock = enc.firstAfterChange;
    PecEncodeRecord(enc, pt.x - x, pt.y - y, pt.type != kPcsTypeStitch);
    if (opensBlock && pt.type == kPcsTypeStitch) PecEncodeRecord(enc, 0, 0, false);
    x = pt.x, y = pt.y;
    stitched = true;
  }
  PecEncodeEnd(enc);
  const size_t afterEnd = out.len;
  if (out.counting || out.overflow || afterEnd + kThumbBytes > out.cap) {
    for (size_t k = 0; k < kThumbBytes; ++k) out.put(0);
    return int(enc.records);
  }
  PecSetThumbOffset(out.data, kPecFileBlock, afterEnd);
  RenderPecThumbnail(out.data + afterEnd, kFramePlain, out.data, afterEnd, -1);
  out.len += kThumbBytes;
  return int(enc.records);
}

// The PCS reader: the family member turned into PCS, its records and colours; the buffer holds
// 3 bytes a record, a thumbnail a colour block and 1048 bytes more.
int planPcs(ByteView pcs, std::vector<uint8_t> converted, PecPlan* plan) {
  auto p = std::make_shared<PcsPlan>();
  p->converted = std::move(converted);
  if (!p->converted.empty()) pcs = ByteView{p->converted.data(), p->converted.size()};
  PcsDesign& d = p->d;
  if (int r = parsePcs(pcs, &d); r < 0) return r;
  for (size_t b = 0; b < d.blockEntries.size(); ++b) {
    uint8_t rgb[3];
    p->colours.push_back(paletteRgb(pcs, d, d.blockEntries[b], rgb)
                             ? uint8_t(MatchPaletteColour(rgb[0], rgb[1], rgb[2], kPaletteBrother))
                             : uint8_t(b % kDefaultColourCycle + 1));
  }
  plan->capacity = size_t(d.count) * 3 + kThumbBytes * p->colours.size() + 1048;
  plan->write = [p](PecOut& out) { return writePec(*p, out); };
  return 0;
}

// The PCS image of any member of the family (PCS itself, PCM, PCD, PCQ, THR).
std::vector<uint8_t> asPcs(const char* inPath, ByteView in);

enum class PcsKind { Pcs, Pcm, Pcd, Thr };

PcsKind kindOf(const char* inPath, ByteView in) {
  if (const DesignTypeInfo* t = inPath ? DesignTypeForPath(inPath) : nullptr) {
    if (t->code == kTypePcd || t->code == kTypePcq) return PcsKind::Pcd;
    if (t->code == kTypePcm) return PcsKind::Pcm;
    if (t->code == kTypeThr) return PcsKind::Thr;
  }
  if (in.equals(0, "rht", 3)) return PcsKind::Thr;
  // The PCS check's own test for PCM data.
  const uint8_t b2 = in.at(2), b3 = in.at(3);
  return (b2 == 0 && (b3 == 0 || b3 == 16)) ? PcsKind::Pcm : PcsKind::Pcs;
}

// The PCS reader of any member of the family.
int readPcs(const ConverterInput& input, const char* inPath, PecPlan* plan) {
  if (!input.in.has(0, 4)) return -2;
  return planPcs(input.in, asPcs(inPath, input.in), plan);
}

// The type a member is loaded as: the one its extension names, else PCS.
uint32_t loadTypeOf(const char* path) {
  if (const DesignTypeInfo* t = path ? DesignTypeForPath(path) : nullptr)
    if (t->code & (kTypePcm | kTypePcd | kTypePcq | kTypeThr)) return t->code;
  return kTypePcs;
}

}  // namespace

extern "C" int PCS2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunPecConverter("PCS2PEC", loadTypeOf(inPath), readPcs, outPath, outBuf, outSize, inPath, inImage, inSize);
}

extern "C" int PcsBlockColours(const char* path, uint8_t* rgb, uint32_t max) {
  ConverterInput input;
  if (LoadConverterInput(loadTypeOf(path), path, nullptr, 0, &input) < 0) return -1;
  ByteView in = input.in;
  std::vector<uint8_t> converted = asPcs(path, in);
  if (!converted.empty()) in = ByteView{converted.data(), converted.size()};
  PcsDesign d;
  if (int r = parsePcs(in, &d); r < 0) return r;
  uint32_t n = 0;
  for (; n < d.blockEntries.size() && n < max; ++n) {
    uint8_t c[3] = {0, 0, 0};
    paletteRgb(in, d, d.blockEntries[n], c);
    std::memcpy(rgb + 3 * n, c, 3);
  }
  return int(n);
}

namespace {

std::vector<uint8_t> asPcs(const char* inPath, ByteView in) {
  switch (kindOf(inPath, in)) {
    case PcsKind::Pcm: return pcmToPcs(in);
    case PcsKind::Pcd: return pcdToPcs(in);
    case PcsKind::Thr: return thrToPcs(in);
    case PcsKind::Pcs: break;
  }
  return {};
}

}  // namespace
