// Drawing a stitch trace: the 200 x 200 preview in palette indices and true-colour pictures of
// any size. Every pixel write is clipped to the picture, whatever the trace holds.
#include "design/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace svx {
namespace {

struct Offset {
  int dx, dy;  // dy grows downwards
};

// The pen shapes around a line point, besides the point itself. The preview's rows count
// upwards, so "the row above" is dy = -1 here.
struct Pen {
  int count;
  Offset at[4];
};
constexpr Pen kPens[kPenCount] = {
    {0, {}},
    {4, {{-1, 0}, {1, 0}, {0, 1}, {0, -1}}},
    {3, {{1, 0}, {0, -1}, {1, -1}}},
    {1, {{0, -1}}},
    {1, {{1, 0}}},
    {1, {{1, -1}}},
};

const Pen& penOf(int pen) { return kPens[pen >= 0 && pen < kPenCount ? pen : 0]; }

// The palette entry a point is drawn with: never past the palette, never the background.
uint8_t threadEntry(const StitchTrace& t, uint8_t colour) {
  size_t n = std::min(t.palette.size(), kPreviewMaxThreads);
  return n == 0 ? 0 : uint8_t(std::min<size_t>(colour, n - 1));
}

bool outside(const StitchTrace& t, const TracePoint& p) {
  return p.x < 0 || p.y < 0 || p.x > t.width || p.y > t.height;
}

// Every point from the start up to but not including the end.
template <typename Plot>
void lineDda(int x0, int y0, int x1, int y1, Plot plot) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    plot(x0, y0);
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// The anti-aliased line: coverage split between the two pixels nearest the exact line across
// its minor axis, for every step along its major axis (start included, end excluded).
template <typename Plot>
void lineSmooth(double x0, double y0, double x1, double y1, Plot plot) {
  const double dx = x1 - x0, dy = y1 - y0;
  const int steps = int(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
  const bool alongX = std::fabs(dx) >= std::fabs(dy);
  for (int i = 0; i < steps; ++i) {
    const double f = double(i) / steps, x = x0 + dx * f, y = y0 + dy * f;
    const double minor = alongX ? y : x, base = std::floor(minor), frac = minor - base;
    const int major = int(std::floor(alongX ? x : y)), lo = int(base);
    if (alongX) plot(major, lo, 1.0 - frac), plot(major, lo + 1, frac);
    else plot(lo, major, 1.0 - frac), plot(lo + 1, major, frac);
  }
}

// Bounded size of the design for the scale; a crafted header cannot overflow it.
int64_t extent(int32_t v) { return std::clamp<int64_t>(v, 0, INT32_MAX); }

// The RGBA canvas of a picture: writes outside are dropped.
struct Canvas {
  std::vector<uint8_t>* px;
  int size;
  void blend(int x, int y, Rgb c, double cover) {
    if (x < 0 || y < 0 || x >= size || y >= size || cover <= 0) return;
    uint8_t* d = px->data() + (size_t(y) * size_t(size) + size_t(x)) * 4;
    const double a = std::min(cover, 1.0), da = d[3] / 255.0, out = a + da * (1 - a);
    auto mix = [&](uint8_t src, uint8_t dst) { return uint8_t(std::lround((src * a + dst * da * (1 - a)) / out)); };
    d[0] = mix(c.r, d[0]), d[1] = mix(c.g, d[1]), d[2] = mix(c.b, d[2]);
    d[3] = uint8_t(std::lround(out * 255));
  }
};

}  // namespace

int RenderGeometry::column(int32_t x) const { return int(std::floor(x0 + x / scale)); }
int RenderGeometry::row(int32_t y) const { return int(std::floor(y0 + y / scale)); }

RenderGeometry PreviewGeometry(const StitchTrace& t) {
  const int64_t w = extent(t.width), h = extent(t.height);
  const int64_t s = std::max<int64_t>({(h + kPreviewSize) / kPreviewSize, (w + kPreviewSize) / kPreviewSize, kPreviewMinScale});
  RenderGeometry g;
  g.scale = double(s);
  g.x0 = double((kPreviewSize - (w + s - 1) / s) / 2);
  g.y0 = double((kPreviewSize - (h + s - 1) / s) / 2);
  return g;
}

RenderGeometry PictureGeometry(const StitchTrace& t, int size) {
  RenderGeometry g = PreviewGeometry(t);
  g.size = std::max(size, 1);
  g.scale = g.scale * kPreviewSize / g.size;
  g.x0 = (g.size - extent(t.width) / g.scale) / 2;
  g.y0 = (g.size - extent(t.height) / g.scale) / 2;
  return g;
}

int DrawPreview(const StitchTrace& t, int pen, std::vector<uint8_t>* pixels) {
  constexpr int n = kPreviewSize;
  pixels->assign(size_t(n) * n, kPreviewBackground);
  uint8_t* px = pixels->data();
  auto set = [px](int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < n && y < n) px[size_t(y) * n + size_t(x)] = c;
  };
  const Pen& shape = penOf(pen);
  const RenderGeometry g = PreviewGeometry(t);
  int px0 = 0, py0 = 0;
  bool started = false;  // a line needs a point before it
  for (const TracePoint& p : t.points) {
    if (outside(t, p)) return kRenderOutside;
    const int x = g.column(p.x), y = g.row(p.y);
    const uint8_t c = threadEntry(t, p.colour);
    set(x, y, c);
    if (p.kind == TraceKind::Line && started)
      lineDda(px0, py0, x, y, [&](int lx, int ly) {
        set(lx, ly, c);
        for (int k = 0; k < shape.count; ++k) set(lx + shape.at[k].dx, ly + shape.at[k].dy, c);
      });
    px0 = x, py0 = y, started = true;
  }
  if (t.turn) {
    const std::vector<uint8_t> before = *pixels;
    TurnQuarter(n, n, QuarterTurn::Anticlockwise, [&](uint32_t x, uint32_t y) { return before[y * n + x]; },
                [&](uint32_t x, uint32_t y, uint8_t v) { px[y * n + x] = v; });
  }
  return 0;
}

int DrawPicture(const StitchTrace& t, const PictureStyle& style, std::vector<uint8_t>* rgba) {
  const RenderGeometry g = PictureGeometry(t, style.size);
  const int n = g.size;
  const uint8_t alpha = style.transparent ? 0 : 255;
  rgba->resize(size_t(n) * size_t(n) * 4);
  for (size_t i = 0; i < rgba->size(); i += 4) {
    uint8_t* d = rgba->data() + i;
    d[0] = style.background.r, d[1] = style.background.g, d[2] = style.background.b, d[3] = alpha;
  }
  Canvas canvas{rgba, n};
  // A pen pixel of the preview becomes a block of unit x unit pixels, so lines keep their weight.
  const int unit = std::max(1, (n + kPreviewSize / 2) / kPreviewSize), half = (unit - 1) / 2;
  const Pen& shape = penOf(style.pen);
  auto dot = [&](int x, int y, Rgb c, double cover, bool withPen) {
    auto square = [&](int cx, int cy) {
      for (int b = 0; b < unit; ++b)
        for (int a = 0; a < unit; ++a) canvas.blend(cx + a - half, cy + b - half, c, cover);
    };
    square(x, y);
    if (withPen)
      for (int k = 0; k < shape.count; ++k) square(x + shape.at[k].dx * unit, y + shape.at[k].dy * unit);
  };
  double fx0 = 0, fy0 = 0;
  bool started = false;
  for (const TracePoint& p : t.points) {
    if (outside(t, p)) return kRenderOutside;
    const Rgb c = t.palette.empty() ? Rgb{0, 0, 0} : t.palette[threadEntry(t, p.colour)];
    const double fx = g.x0 + p.x / g.scale, fy = g.y0 + p.y / g.scale;
    if (p.kind == TraceKind::Line && started) {
      if (style.antialias)
        lineSmooth(fx0, fy0, fx, fy, [&](int x, int y, double cover) { dot(x, y, c, cover, true); });
      else
        lineDda(int(std::floor(fx0)), int(std::floor(fy0)), int(std::floor(fx)), int(std::floor(fy)),
                [&](int x, int y) { dot(x, y, c, 1.0, true); });
    }
    // The needle point itself is always solid.
    dot(int(std::floor(fx)), int(std::floor(fy)), c, 1.0, false);
    fx0 = fx, fy0 = fy, started = true;
  }
  if (t.turn) {
    const std::vector<uint8_t> before = *rgba;
    const size_t un = size_t(n);
    TurnQuarter(uint32_t(n), uint32_t(n), QuarterTurn::Anticlockwise,
                [&](uint32_t x, uint32_t y) { return (y * un + x) * 4; },
                [&](uint32_t x, uint32_t y, size_t from) {
                  std::copy_n(before.data() + from, 4, rgba->data() + (y * un + x) * 4);
                });
  }
  return 0;
}

void UseBlockColours(StitchTrace* t, const std::vector<Rgb>& blockColours) {
  if (blockColours.empty()) return;
  t->palette.assign(blockColours.begin(), blockColours.begin() + std::min(blockColours.size(), kPreviewMaxThreads));
  const uint32_t last = uint32_t(t->palette.size() - 1);
  for (TracePoint& p : t->points) p.colour = uint8_t(std::min(p.block, last));
}

}  // namespace svx
