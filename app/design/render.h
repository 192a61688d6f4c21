// Design rendering: a design's stitches as a trace of points, drawn into the 200 x 200 preview
// (palette indices) or into a true-colour picture of any size. Pure drawing: no files, no
// settings; the renderers of render_preview.cpp read the designs and write the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/bytes.h"
#include "design/thread_colours.h"

namespace svx {

constexpr int kPreviewSize = 200;
constexpr uint8_t kPreviewBackground = 255;  // palette index of the background
constexpr size_t kPreviewMaxThreads = 255;   // thread entries 0..254; 255 stays the background
constexpr int kPreviewMinScale = 5;          // tenths of a millimetre a pixel, at least
constexpr int kPenCount = 6;                 // pens 0..5; others draw like pen 0

// Results of drawing besides 0.
constexpr int kRenderNoMemory = -2;
constexpr int kRenderCannotWrite = -3;
constexpr int kRenderOutside = -128;  // a point lies outside the declared size

enum class TraceKind : uint8_t {
  Fresh,  // the pen starts here (first point, or after a colour change): only the point is set
  Line,   // a line from the previous point to this one
  Jump,   // a move: only the point is set
};

struct TracePoint {
  int32_t x = 0, y = 0;  // tenths of a millimetre from the top left of the declared size
  uint8_t colour = 0;    // palette entry
  TraceKind kind = TraceKind::Fresh;
  uint32_t block = 0;    // colour block of the design file, counted over all its designs
};

// A design as the renderers draw it.
struct StitchTrace {
  std::vector<TracePoint> points;
  std::vector<Rgb> palette;        // thread colours; entries past kPreviewMaxThreads are not used
  int32_t width = 0, height = 0;   // declared size: every point lies within 0..width, 0..height
  bool turn = false;               // the finished picture is turned a quarter (anticlockwise)
};

// Where a point lands: pixel = origin + position / scale.
struct RenderGeometry {
  double scale = kPreviewMinScale;  // tenths a pixel
  double x0 = 0, y0 = 0;            // pixels
  int size = kPreviewSize;
  int column(int32_t x) const;
  int row(int32_t y) const;        // from the top
};

// The preview's geometry: scale max((h + 200) / 200, (w + 200) / 200, 5) and the design centred
// in whole pixels.
RenderGeometry PreviewGeometry(const StitchTrace& t);

// The same framing for a picture of size x size pixels: the preview's scale enlarged to the size.
RenderGeometry PictureGeometry(const StitchTrace& t, int size);

// Draws into 200 x 200 palette indices (top row first; background 255) with a pen 0..5.
// 0, or kRenderOutside when a point lies outside the declared size (pixels then undefined).
// An empty trace gives an all-background picture.
int DrawPreview(const StitchTrace& t, int pen, std::vector<uint8_t>* pixels);

struct PictureStyle {
  int size = 512;               // pixels a side
  int pen = 0;
  bool antialias = true;
  bool transparent = false;     // background alpha 0, else the background colour
  Rgb background{253, 253, 253};
};

// Draws into size x size RGBA pixels (top row first, 4 bytes a pixel). Lines grow with the
// size so that a large picture looks like the preview. 0 or kRenderOutside.
int DrawPicture(const StitchTrace& t, const PictureStyle& style, std::vector<uint8_t>* rgba);

// A quarter turn of a w x h picture into an h x w one. Clockwise: pixel (x, y) goes to column
// h - 1 - y of row x; anticlockwise: to column y of row w - 1 - x (each undoes the other).
enum class QuarterTurn : uint8_t { Clockwise, Anticlockwise };

template <typename Get, typename Set>
void TurnQuarter(uint32_t w, uint32_t h, QuarterTurn turn, Get get, Set set) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (turn == QuarterTurn::Clockwise) set(h - 1 - y, x, get(x, y));
      else set(y, w - 1 - x, get(x, y));
    }
}

// ---- Tracing the two pivot forms (render_trace.cpp) ----

// A PES or PEC file image: every design of the file with its part offsets, the Brother palette,
// positions shifted so the smallest is 0, and the declared size the larger of the headers' and
// the stitches' extents. A multi-design PES with its rotation flag set is turned. 0, or the
// design error code (ParsePecBlock's) when no block can be read.
uint32_t TracePecImage(ByteView image, bool showJumps, StitchTrace* out);

// A HUC image: positions from the header's extents and the block starts, block colours through
// the HUC-to-Viking map and the Viking palette; long moves are jumps. 0, or the design error
// code when the header or a block lies outside the image.
uint32_t TraceHucImage(ByteView image, bool showJumps, StitchTrace* out);

// Replaces the palette by the design's own colours, one per colour block in order: point colours
// become their block number (a block past the list keeps the last colour).
void UseBlockColours(StitchTrace* t, const std::vector<Rgb>& blockColours);

}  // namespace svx
