// The encoders of machine formats: each takes a HUC image (the frame of design_writer.h makes
// one of any design) and gives the bytes of a file of its format, or refuses what the format
// cannot hold. Results: the number of records written (>= 0), or kConvInvalidInput with the
// reason in ConversionProblem, kHucTooManyColours for more colour blocks than the format holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace svx {

// ---- A HUC image as the encoders walk it -------------------------------------------------

enum class MotionKind : uint8_t {
  Stitch,  // a plain unit: the needle goes down at its end
  Jump,    // a long move, or the way to a block's start: no needle
  Still,   // 80 00 or 80 03: a stitch without movement
};

struct Motion {
  MotionKind kind = MotionKind::Stitch;
  int32_t dx = 0, dy = 0;  // HUC orientation: y grows downwards
};

struct EncoderBlock {
  uint8_t colour = 0;  // HUC colour number
  std::vector<Motion> motions;
};

struct EncoderDesign {
  std::string label;  // the HUC label, 16 characters
  int32_t maxX = 0, maxY = 0, minX = 0, minY = 0;  // the HUC header's extents
  int32_t startX = 0, startY = 0;  // the first block's start, from the design origin
  std::vector<EncoderBlock> blocks;
  int32_t centreX() const { return int32_t((int64_t(minX) + maxX) / 2); }
  int32_t centreY() const { return int32_t((int64_t(minY) + maxY) / 2); }
};

// Reads a HUC image for encoding. The header and every block's length are checked against the
// image's size first. A block's opening 80 03 is left out; escapes other than 80 00, 80 01 and
// 80 03 move nothing and are left out; a block whose start lies away from where the pen stands
// opens with a jump there. 0, or kConvInvalidInput (ConversionProblem says why).
int ReadHucForEncoding(ByteView huc, EncoderDesign* d);

// The pieces of a move of which no axis passes reach: the full reach on each axis that still
// passes it, then the rest (none when nothing is left), so every piece lies on the way.
template <class Put>
void SplitMove(int32_t dx, int32_t dy, int32_t reach, Put put) {
  while (dx > reach || dx < -reach || dy > reach || dy < -reach) {
    const int32_t px = dx > reach ? reach : dx < -reach ? -reach : 0;
    const int32_t py = dy > reach ? reach : dy < -reach ? -reach : 0;
    put(px, py);
    dx -= px, dy -= py;
  }
  if (dx != 0 || dy != 0) put(dx, dy);
}

// The label of a written file: the base name of path (after the last '/', before the last dot
// after it), control characters blanked; the HUC label when there is no path. Cut to width.
std::string EncoderLabel(const char* path, const EncoderDesign& d, size_t width);

// ---- The Janome stream (SEW files, JEF files, the Janome cards) -------------------------

// 2-byte records, y growing upwards: (x, y) a stitch; 80 02 x y a move; 80 01 a colour change;
// 80 10 the end. The stream opens with a move from the origin to the first block's start.
struct JanomeStream {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> colourCodes;  // the Janome colour code (0..78) of each block
  // Per block: its 2-byte records, a move counting 2, and the record that closes it (the
  // colour change, or the end for the last block).
  std::vector<uint32_t> blockRecords;
  uint32_t records = 0;  // 2-byte records of the whole stream
};

// The stream of a design whose origin lies at (originX, originY) of the HUC frame.
void EncodeJanomeStream(const EncoderDesign& d, int32_t originX, int32_t originY, JanomeStream* s);
// The SEW stream: origin (-175, -100) from the design centre; at most 15 colour blocks.
// 0, or a negative result as the encoders give.
int EncodeSewStream(ByteView huc, JanomeStream* s);
// The Janome colour code of a HUC colour: the first code that the Janome-to-HUC map takes to
// it, else the code whose thread lies nearest to the colour.
uint8_t HucColourToJanome(uint8_t huc);

// ---- DST records (DST and TAP files) ------------------------------------------------------

// 3-byte records in balanced ternary, the positions they reach from the design origin.
struct DstRecords {
  std::vector<uint8_t> bytes;
  uint32_t records = 0;
  int64_t x = 0, y = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
  // kind: 0x03 a stitch, 0x83 a jump, 0xC3 a colour change, 0xF3 the end; |dx|, |dy| <= 121.
  void put(int32_t dx, int32_t dy, uint8_t kind);
  void jump(int32_t dx, int32_t dy);    // in jumps of at most 121 on each axis
  void stitch(int32_t dx, int32_t dy);  // in two halves beyond 121
};
// The records of a HUC image, from a jump to the first block's start to the end record.
int EncodeDstRecords(ByteView huc, DstRecords* r, EncoderDesign* d);

// ---- The encoders ------------------------------------------------------------------------

// path names the file written (DST label, SHV name); null takes the HUC label.
int EncodeDst(ByteView huc, const char* path, std::vector<uint8_t>* out);
int EncodeTap(ByteView huc, const char* path, std::vector<uint8_t>* out);
int EncodeExp(ByteView huc, const char* path, std::vector<uint8_t>* out);
int EncodeEmd(ByteView huc, const char* path, std::vector<uint8_t>* out);
int EncodeJef(ByteView huc, const char* path, std::vector<uint8_t>* out);
int EncodeSew(ByteView huc, const char* path, std::vector<uint8_t>* out);
int EncodeShv(ByteView huc, const char* path, std::vector<uint8_t>* out);

// The colour file that goes beside an EMD file ("col"): the count, then "j,red,green,blue".
std::string EmdColourText(ByteView huc);

using DesignEncoder = int (*)(ByteView huc, const char* path, std::vector<uint8_t>* out);

}  // namespace svx
