// Needle positions of any design, for the card families that keep designs in a form of their
// own: the design goes the route into PEC or into HUC and its stitch data are walked as
// positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/thread_colours.h"
#include "plat/bytes.h"

namespace svx::cards {

struct NeedlePoint {
  int32_t x = 0, y = 0;  // tenths of a millimetre; y grows downwards, as in PEC
  bool jump = false;     // reached without sewing
  uint32_t block = 0;    // colour block
};

struct NeedlePath {
  std::vector<NeedlePoint> points;
  std::vector<Rgb> blockColours;  // thread colour of each colour block
  int32_t minx = 0, miny = 0, maxx = 0, maxy = 0;  // extents of every position
  uint32_t stitches = 0;          // positions that sew
};

// The positions of a PEC file image: every design block of it in turn, each from (0, 0); a long
// step flagged as jump or trim is a jump. False when no block can be read.
bool NeedlePathOfPec(ByteView pec, NeedlePath* out);

// The positions of a HUC image: each block from its start in the block table, long moves as
// jumps, block colours from the Viking palette. False when the image cannot be read.
bool NeedlePathOfHuc(ByteView huc, NeedlePath* out);

// Which pivot form a design is read through: the one nearer to the card's own form.
enum class NeedleRoute { Pec, Huc };

// The positions of a design file of any type, through the route into PEC or into HUC. False
// when it cannot be converted or holds no stitch; *why then says why in words.
bool ReadNeedlePath(const std::string& path, NeedleRoute route, NeedlePath* out, std::string* why);

}  // namespace svx::cards
