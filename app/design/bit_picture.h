// One-bit pictures of designs, as the card families carry them: a design drawn by stitch
// density into a picture that may already hold a frame, and the quarter turn some cards store
// their pictures in.
#pragma once

#include <cstdint>
#include <vector>

#include "design/render.h"

namespace svx {

// width x height pixels, one bit each; rows of whole bytes, most significant bit first.
struct BitPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits;
  uint32_t rowBytes() const { return (width + 7) / 8; }
  bool get(uint32_t x, uint32_t y) const;
  void set(uint32_t x, uint32_t y, bool on);  // pixels outside are ignored
};

// An empty picture.
BitPicture MakeBitPicture(uint32_t width, uint32_t height);

// Where and how densely a design is drawn.
struct BitPictureLayout {
  uint32_t margin = 2;   // the drawable area is (width - margin) x (height - margin) pixels,
  uint32_t offset = 1;   // placed at (offset, offset)
  uint32_t divisor = 1;  // a pixel is set when its hits exceed records / divisor
};

struct BitPoint {
  int32_t x = 0, y = 0;  // tenths of a millimetre
};

// The stitches' bounds, in the same frame as the points.
struct PictureExtents {
  int32_t minx = 0, miny = 0, maxx = 0, maxy = 0;
};

// Adds the design to the picture's pixels: scale s = the larger of the design's width and
// height over the drawable ones, rounded up, at least 1; the design centred in the drawable
// area; every point adds a hit to its pixel, and a point outside the picture counts at (0, 0).
// records is the number of stitch records the threshold is taken from.
void DrawBitPicture(const std::vector<BitPoint>& points, const PictureExtents& extents, uint32_t records,
                    const BitPictureLayout& layout, BitPicture* picture);

// The picture turned a quarter (see QuarterTurn): a width x height picture becomes height x width.
BitPicture TurnBitPicture(const BitPicture& picture, QuarterTurn turn);

}  // namespace svx
