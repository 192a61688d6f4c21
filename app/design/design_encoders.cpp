// What the encoders of machine formats share: the walk of a HUC image and the file label.
#include "design/design_encoders.h"

#include "design/conversion.h"
#include "design/huc_image.h"

namespace svx {
namespace {

int refuse(const std::string& why) { return RefuseConversion("the HUC image " + why); }

bool inFrame(int64_t v) { return v >= -32768 && v <= 32767; }

// The motions of one block's units data[at..end); the pen moves with them. False when the pen
// leaves the 16-bit frame that the header's extents and block starts are written in.
bool readBlock(const uint8_t* data, size_t at, size_t end, EncoderBlock* b, int64_t* penX, int64_t* penY) {
  if (at + 2 <= end && data[at] == kHucEscape && data[at + 1] == kHucStill) at += 2;  // the block's marker
  while (at + 2 <= end) {
    size_t used = 0;
    const HucStep s = HucDecodeUnit(data, at, end, &used);
    if (used == 0) return true;  // a long move cut off by the block's end
    const uint8_t code = data[at + 1];
    if (used == kHucLongMoveBytes) b->motions.push_back({MotionKind::Jump, s.dx, s.dy});
    else if (s.moves) b->motions.push_back({MotionKind::Stitch, s.dx, s.dy});
    else if (code == 0x00 || code == kHucStill) b->motions.push_back({MotionKind::Still, 0, 0});
    *penX += s.dx, *penY += s.dy;
    if (!inFrame(*penX) || !inFrame(*penY)) return false;
    at += used;
  }
  return true;
}

}  // namespace

int ReadHucForEncoding(ByteView huc, EncoderDesign* d) {
  HucHeader h;
  if (!ParseHucHeader(huc, &h)) return refuse("is cut off inside its header or block table");
  if (h.blocks == 0) return refuse("holds no colour block");
  size_t end = h.dataAt;
  for (uint32_t b = 0; b < h.blocks; ++b) end += 2 * size_t(huc.u16be(kHucHeaderSize + kHucEntrySize * b));
  if (end > huc.size) return refuse("has blocks that run past its end");
  d->label.assign(reinterpret_cast<const char*>(huc.data + kHucLabelAt), kHucLabelSize);
  d->maxX = h.maxX, d->maxY = h.maxY, d->minX = h.minX, d->minY = h.minY;
  d->blocks.assign(h.blocks, EncoderBlock{});
  size_t at = h.dataAt;
  int64_t penX = 0, penY = 0;
  for (uint32_t b = 0; b < h.blocks; ++b) {
    const size_t entry = kHucHeaderSize + kHucEntrySize * b;
    const size_t units = huc.u16be(entry + kHucEntryUnits);
    const int32_t sx = huc.s16be(entry + kHucEntryStartX), sy = huc.s16be(entry + kHucEntryStartY);
    EncoderBlock& blk = d->blocks[b];
    blk.colour = huc.data[entry + kHucEntryColour];
    if (b == 0) {
      d->startX = sx, d->startY = sy;
    } else if (penX != sx || penY != sy) {
      blk.motions.push_back({MotionKind::Jump, int32_t(sx - penX), int32_t(sy - penY)});
    }
    penX = sx, penY = sy;
    if (!readBlock(huc.data, at, at + 2 * units, &blk, &penX, &penY))
      return refuse("moves beyond the positions its header can hold");
    at += 2 * units;
  }
  return 0;
}

std::string EncoderLabel(const char* path, const EncoderDesign& d, size_t width) {
  std::string name;
  if (path && *path) {
    name = path;
    if (size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  } else {
    name = d.label;
    while (!name.empty() && name.back() == ' ') name.pop_back();
  }
  for (char& c : name)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = ' ';
  name.resize(width, ' ');
  return name;
}

}  // namespace svx
