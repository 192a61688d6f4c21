// Design rendering: the preview's geometry and pixels read back from the bitmap and PNG files,
// pens, jumps, colours bounded to the palette, quarter turns, the renderers of every type, the
// always-fresh previews, and the one-bit card pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "design/bit_picture.h"
#include "design/bmp_file.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/png_file.h"
#include "design/render.h"
#include "design/render_preview.h"
#include "support/pes_builder.h"
#include "support/huc_builder.h"
#include "quib.h"
#include "support/test_home.h"
#include "support/files.h"

using namespace svx;
using namespace svxtest;
namespace fs = std::filesystem;

namespace {

using svxtest::ReadFile;

struct Px {
  int x, y;  // column, row from the top
};

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string p = testHome() + "/" + name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  return p;
}

// The preview of a design file image through its renderer, read back from the bitmap bytes.
IndexedBitmap previewOf(const std::string& name, const Bytes& image, int pen = 0, int* result = nullptr) {
  const std::string path = writeFile(name, image);
  const std::string bmp = path + ".bmp";
  const int r = RenderDesignPreview(bmp.c_str(), path.c_str(), pen);
  if (result) *result = r;
  IndexedBitmap b;
  const std::vector<uint8_t> file = ReadFile(bmp);
  if (r == 1) {
    EXPECT_TRUE(ReadIndexedBmp(ByteView{file.data(), file.size()}, &b));
  }
  return b;
}

uint8_t at(const IndexedBitmap& b, Px p) { return b.pixels[size_t(p.y) * size_t(b.width) + size_t(p.x)]; }

// A closed square from (0, 0) with the given side, drawn in colour 5.
PecDesign square(int32_t side) {
  PecDesign s;
  s.colours = {5};
  s.width = s.height = uint32_t(side);
  s.moves = {{side, 0}, {0, side}, {-side, 0}, {0, -side}};
  return s;
}

// The five-point case of a multi-design PES: the second design is an L that shows any turn.
Bytes twoDesignPes(const std::string& version, const std::string& firstName, uint32_t rotated) {
  PesLayout l;
  l.version = version;
  l.rotated = rotated;
  l.strings[0] = firstName;
  PecDesign a = square(100), b;
  b.colours = {9};
  b.width = b.height = 400;
  b.moves = {{0, 400}, {0, -400}, {400, 0}};
  return BuildPesFile(l, {a, b});
}

// ---- The cases the preview must get right ----

struct PreviewCase {
  const char* name;
  std::string file;  // name with the extension that picks the renderer
  Bytes image;
  int result;                 // of RenderDesignPreview
  double scale;               // expected geometry (0: not checked)
  double x0;
  std::vector<Px> thread;     // pixels drawn with a thread colour
  std::vector<Px> background; // pixels left as background
  bool turned = false;
};

TEST(Render, PreviewCases) {
  HucLayout outside;
  outside.maxX = outside.maxY = 100;
  outside.blocks.push_back({});
  Unit(outside.blocks[0].data, 50, 50);
  Unit(outside.blocks[0].data, -51, 0);  // x = -1
  PecDesign empty;
  empty.moves.clear();

  const std::vector<PreviewCase> cases = {
      // (1000 + 200) / 200 = 6 tenths a pixel; (200 - 167) / 2 = 16 pixels in.
      {"100 mm square", "big.pec", BuildPecFile({square(1000)}), 1, 6, 16,
       {{16, 16}, {182, 16}, {182, 182}, {16, 182}}, {{15, 16}, {183, 182}, {100, 100}}},
      // The smallest scale, 5: 20 pixels, centred at 90.
      {"10 mm square", "small.pec", BuildPecFile({square(100)}), 1, 5, 90,
       {{90, 90}, {110, 90}, {110, 110}, {90, 110}}, {{89, 90}, {111, 110}, {100, 100}}},
      {"empty design", "empty.pec", BuildPecFile({empty}), 1, 0, 0, {}, {{0, 0}, {100, 100}, {199, 199}}},
      {"stitch at x = -1", "outside.huc", BuildHuc(outside), kRenderOutside, 0, 0, {}, {}},
      // Byte 20 is a character of the design name in "0040": the file is not turned.
      {"0040, byte 20 = 1", "two40.pes", twoDesignPes("0040", std::string("Nam\x01", 4), 0), 1, 0, 0, {}, {}},
      {"0030 with PEC_Rotated", "two30.pes", twoDesignPes("0030", "N", 1), 1, 0, 0, {}, {}, true},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLastDesignMessage();
    int r = 0;
    const IndexedBitmap b = previewOf(c.file, c.image, 0, &r);
    ASSERT_EQ(r, c.result);
    const std::string bmp = testHome() + "/" + c.file + ".bmp";
    if (r != 1) {
      EXPECT_FALSE(fs::exists(bmp));
      EXPECT_EQ(LastDesignMessage().number, 176);
      continue;
    }
    StitchTrace t;
    ASSERT_EQ(TraceDesign(c.file.c_str(), c.image.data(), uint32_t(c.image.size()), false, &t), 0);
    EXPECT_EQ(t.turn, c.turned);
    if (c.scale != 0) {
      EXPECT_EQ(PreviewGeometry(t).scale, c.scale);
      EXPECT_EQ(PreviewGeometry(t).x0, c.x0);
    }
    for (Px p : c.thread) EXPECT_EQ(ColourValue(b.palette[at(b, p)]), ColourValue(BrotherRgb(5))) << p.x << "," << p.y;
    for (Px p : c.background) EXPECT_EQ(at(b, p), kPreviewBackground) << p.x << "," << p.y;
  }
}

// A turned multi-design file shows the unturned picture a quarter turn anticlockwise.
TEST(Render, MultiDesignTurn) {
  const Bytes plain = twoDesignPes("0030", "N", 0), flagged = twoDesignPes("0030", "N", 1);
  const IndexedBitmap a = previewOf("plain.pes", plain), b = previewOf("turned.pes", flagged);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  for (int y = 0; y < kPreviewSize; ++y)
    for (int x = 0; x < kPreviewSize; ++x)
      ASSERT_EQ(at(b, {y, kPreviewSize - 1 - x}), at(a, {x, y})) << x << "," << y;
}

// ---- The bitmap file ----

TEST(Render, BitmapLayout) {
  StitchTrace t;
  t.palette = {Rgb{10, 20, 30}};
  t.width = t.height = 100;
  t.points = {{0, 0, 0, TraceKind::Fresh, 0}, {100, 100, 0, TraceKind::Line, 0}};
  std::vector<uint8_t> f;
  ASSERT_EQ(PreviewBitmap(t, 0, Rgb{1, 2, 3}, &f), 0);
  ASSERT_EQ(f.size(), 41078u);
  ByteView v{f.data(), f.size()};
  const struct {
    size_t at, bytes;
    uint32_t value;
  } fields[] = {{0, 2, 0x4D42}, {2, 4, 41078}, {10, 4, 1078}, {14, 4, 40}, {18, 4, 200}, {22, 4, 200},
                {26, 2, 1},     {28, 2, 8},    {30, 4, 0},    {34, 4, 40000}, {38, 4, 3780}, {42, 4, 1220},
                {46, 4, 256},
                // palette entry 0 (blue, green, red, 0), an unused entry, entry 255 the background
                {54, 4, 0x000A141E}, {58, 4, 0}, {54 + 4 * 255, 4, 0x00010203}};
  for (const auto& fl : fields) {
    uint32_t got = 0;
    fl.bytes == 2 ? v.u16le(fl.at, &got) : v.u32le(fl.at, &got);
    EXPECT_EQ(got, fl.value) << "offset " << fl.at;
  }
  // Rows are stored bottom-up: the first point (top left of the design) lies in a late row.
  const RenderGeometry g = PreviewGeometry(t);
  EXPECT_EQ(f[1078 + size_t(199 - g.row(0)) * 200 + size_t(g.column(0))], 0);
}

// ---- Pens, jumps and colours ----

// The pixels that differ from the background.
std::set<std::pair<int, int>> drawn(const std::vector<uint8_t>& px) {
  std::set<std::pair<int, int>> s;
  for (int i = 0; i < kPreviewSize * kPreviewSize; ++i)
    if (px[size_t(i)] != kPreviewBackground) s.insert({i % kPreviewSize, i / kPreviewSize});
  return s;
}

TEST(Render, PenShapes) {
  // Two points one pixel apart: the line draws only its start, with the pen around it.
  StitchTrace t;
  t.palette = {Rgb{0, 0, 0}};
  t.width = t.height = 100;
  t.points = {{50, 50, 0, TraceKind::Fresh, 0}, {55, 50, 0, TraceKind::Line, 0}};
  const RenderGeometry g = PreviewGeometry(t);
  const int x = g.column(50), y = g.row(50);
  ASSERT_EQ(g.column(55), x + 1);
  // Offsets (dx, dy) with dy downwards; the pen table speaks of rows counted upwards.
  const std::vector<std::set<std::pair<int, int>>> pens = {
      {},
      {{-1, 0}, {1, 0}, {0, 1}, {0, -1}},
      {{1, 0}, {0, -1}, {1, -1}},
      {{0, -1}},
      {{1, 0}},
      {{1, -1}},
      {},  // any other pen: none
  };
  for (int pen = 0; pen < int(pens.size()); ++pen) {
    SCOPED_TRACE(pen);
    std::set<std::pair<int, int>> want = {{x, y}, {x + 1, y}};
    for (auto [dx, dy] : pens[size_t(pen)]) want.insert({x + dx, y + dy});
    std::vector<uint8_t> px;
    ASSERT_EQ(DrawPreview(t, pen, &px), 0);
    EXPECT_EQ(drawn(px), want);
  }
}

TEST(Render, JumpsDrawnOnlyWhenAsked) {
  PecDesign s;
  s.width = s.height = 800;
  s.moves = {{10, 10}, {800, 0}};  // the long step of 800 is a jump unless shown
  const Bytes pec = BuildPecFile({s});
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    StitchTrace t;
    ASSERT_EQ(TracePecImage(ByteView{pec.data(), pec.size()}, show, &t), 0);
    std::vector<uint8_t> px;
    ASSERT_EQ(DrawPreview(t, 0, &px), 0);
    EXPECT_EQ(drawn(px).size(), show ? size_t(PreviewGeometry(t).column(800) - PreviewGeometry(t).column(0) + 1) : 2u);
  }
}

TEST(Render, ColoursStayWithinThePalette) {
  // A colour change past the end of the colour list keeps the last colour.
  PecDesign s;
  s.colours = {7};
  s.width = s.height = 300;
  s.moves = {{10, 10}, {100, 0}, {0, 100, true}, {100, 0, true}};
  const Bytes pec = BuildPecFile({s});
  StitchTrace t;
  ASSERT_EQ(TracePecImage(ByteView{pec.data(), pec.size()}, false, &t), 0);
  std::vector<uint8_t> px;
  ASSERT_EQ(DrawPreview(t, 0, &px), 0);
  std::set<uint8_t> used(px.begin(), px.end());
  EXPECT_EQ(used, (std::set<uint8_t>{7, kPreviewBackground}));

  // A palette of 300 colours: threads use at most entry 254, never the background's 255.
  StitchTrace big;
  big.palette.assign(300, Rgb{1, 1, 1});
  big.width = big.height = 10;
  big.points = {{0, 0, 255, TraceKind::Fresh, 0}};
  ASSERT_EQ(DrawPreview(big, 0, &px), 0);
  EXPECT_EQ(px[size_t(PreviewGeometry(big).row(0)) * kPreviewSize + size_t(PreviewGeometry(big).column(0))], 254);
  UseBlockColours(&big, std::vector<Rgb>(3, Rgb{9, 9, 9}));
  EXPECT_EQ(big.palette.size(), 3u);
  EXPECT_EQ(big.points[0].colour, 0);  // block 0
}

// ---- Read-back of a real design: every stitch lands on a pixel of its block's colour ----

fs::path examples() { return fs::path(SVX_SOURCE_DIR) / "examples"; }

// The blocks drawn at or after each block: a later block may cover an earlier one's pixel.
template <typename ColourAt>
void expectStitchesOnTheirColours(const StitchTrace& t, const RenderGeometry& g, ColourAt colourAt) {
  uint32_t blocks = 0;
  for (const TracePoint& p : t.points) blocks = std::max(blocks, p.block + 1);
  int checked = 0;
  for (const TracePoint& p : t.points) {
    std::set<uint32_t> allowed;  // rgb values of this block and the later ones
    for (const TracePoint& q : t.points)
      if (q.block >= p.block) allowed.insert(ColourValue(t.palette[q.colour]));
    const Rgb got = colourAt(g.column(p.x), g.row(p.y));
    ASSERT_TRUE(allowed.count(ColourValue(got))) << "point " << checked << " block " << p.block;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(blocks, 1u);
}

TEST(Render, StitchesLandOnTheirColoursInBmpAndPng) {
  const std::string design = (examples() / "flower.pes").string();
  StitchTrace t;
  ASSERT_EQ(TraceDesign(design.c_str(), nullptr, 0, true, &t), 0);

  const std::string bmp = testHome() + "/flower.bmp";
  ASSERT_EQ(RenderDesignPreview(bmp.c_str(), design.c_str(), 1), 1);
  IndexedBitmap b;
  const std::vector<uint8_t> file = ReadFile(bmp);
  ASSERT_TRUE(ReadIndexedBmp(ByteView{file.data(), file.size()}, &b));
  StitchTrace shown;  // the preview draws with the settings' jumps (none shown): same points
  ASSERT_EQ(TraceDesign(design.c_str(), nullptr, 0, false, &shown), 0);
  expectStitchesOnTheirColours(shown, PreviewGeometry(shown),
                               [&](int x, int y) { return b.palette[at(b, {x, y})]; });

  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth);
    PictureStyle style;
    style.size = 512;
    style.pen = 1;
    style.antialias = smooth;
    std::vector<uint8_t> png, rgba;
    ASSERT_EQ(PictureBitmap(t, style, &png), 0);
    uint32_t w = 0, h = 0;
    std::string why;
    ASSERT_TRUE(DecodePng(ByteView{png.data(), png.size()}, &w, &h, &rgba, &why)) << why;
    ASSERT_EQ(w, 512u);
    const RenderGeometry g = PictureGeometry(t, 512);
    if (!smooth) {
      expectStitchesOnTheirColours(t, g, [&](int x, int y) {
        const uint8_t* p = &rgba[(size_t(y) * w + size_t(x)) * 4];
        return Rgb{p[0], p[1], p[2]};
      });
    } else {
      // Smooth lines blend into the background beside them.
      std::set<uint32_t> values;
      for (size_t i = 0; i < rgba.size(); i += 4) values.insert(ColourValue(Rgb{rgba[i], rgba[i + 1], rgba[i + 2]}));
      EXPECT_GT(values.size(), 20u);
    }
  }
}

TEST(Render, PictureBackgrounds) {
  StitchTrace t;
  t.palette = {Rgb{200, 0, 0}};
  t.width = t.height = 100;
  t.points = {{0, 0, 0, TraceKind::Fresh, 0}, {100, 100, 0, TraceKind::Line, 0}};
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    PictureStyle style;
    style.size = 64;
    style.antialias = false;
    style.transparent = transparent;
    style.background = Rgb{0, 0, 250};
    std::vector<uint8_t> png, rgba;
    ASSERT_EQ(PictureBitmap(t, style, &png), 0);
    uint32_t w = 0, h = 0;
    std::string why;
    ASSERT_TRUE(DecodePng(ByteView{png.data(), png.size()}, &w, &h, &rgba, &why)) << why;
    EXPECT_EQ(rgba[3], transparent ? 0 : 255);          // corner: background
    if (!transparent) {
      EXPECT_EQ(rgba[2], 250);
    }
    const RenderGeometry g = PictureGeometry(t, 64);
    const uint8_t* mid = &rgba[(size_t(g.row(50)) * w + size_t(g.column(50))) * 4];
    EXPECT_EQ(mid[3], 255);  // the line covers the middle
    EXPECT_GT(mid[0], 100);
  }
}

// ---- The renderers ----

fs::path samples() { return fs::path(SVX_SOURCE_DIR) / ".." / "shared" / "samples" / "real"; }

TEST(Render, EveryTypeHasItsRenderer) {
  std::vector<fs::path> files;
  for (const char* e : {"spiral.pes", "flower.pec", "wave.dst", "frame.exp"}) files.push_back(examples() / e);
  if (fs::is_directory(samples()))
    for (const char* s : {"Star.HUS", "Star.SHV", "Star.XXX", "Star.VIP", "Star.PCS", "Star.PCM", "Star.JEF",
                          "Star.SEW", "Star.phc", "Star.TAP", "Star.DSZ", "Star.u01"})
      files.push_back(samples() / s);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    const std::string bmp = testHome() + "/" + f.filename().string() + ".bmp";
    ASSERT_EQ(RenderDesignPreview(bmp.c_str(), f.c_str(), 0), 1) << LastDesignMessage().number;
    IndexedBitmap b;
    const std::vector<uint8_t> file = ReadFile(bmp);
    ASSERT_TRUE(ReadIndexedBmp(ByteView{file.data(), file.size()}, &b));
    size_t threads = 0;
    for (uint8_t p : b.pixels) threads += p != kPreviewBackground;
    EXPECT_GT(threads, 200u);
  }
}

// Renderers that draw with the file's own colours show them in the palette.
TEST(Render, OwnColoursOfTheFile) {
  if (!fs::is_directory(samples())) GTEST_SKIP() << "no sample folder";
  for (const char* s : {"Star.XXX", "Star.VIP", "Star.PCS", "Star.JEF"}) {
    SCOPED_TRACE(s);
    const std::string path = (samples() / s).string();
    HQUIB h = quibOpen("own");
    ASSERT_GT(GetDesignColours(h, path.c_str()), 0);
    char text[24] = {};
    quibGetString(h, "Color0", text, sizeof text);
    quibClose(h);
    StitchTrace t;
    ASSERT_EQ(TraceDesign(path.c_str(), nullptr, 0, false, &t), 0);
    ASSERT_FALSE(t.palette.empty());
    EXPECT_EQ(std::to_string(ColourValue(t.palette[0])), text);
  }
}

TEST(Render, RenderersTakeImagesAndBuffers) {
  const Bytes pec = BuildPecFile({square(300)});
  uint8_t* buf = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(pec2bmp(nullptr, &buf, &n, nullptr, pec.data(), uint32_t(pec.size()), 0), 0);
  EXPECT_EQ(n, 41078u);
  std::free(buf);
  // Neither path nor buffer: beside the design.
  const std::string design = writeFile("beside.pec", pec);
  ASSERT_EQ(pec2bmp(nullptr, nullptr, nullptr, design.c_str(), nullptr, 0, 0), 0);
  EXPECT_TRUE(fs::exists(testHome() + "/beside.bmp"));
  // A file the loader refuses.
  const std::string junk = writeFile("junk.pes", Bytes(64, 'x'));
  EXPECT_EQ(pes2bmp(nullptr, &buf, &n, junk.c_str(), nullptr, 0, 0), -1);
}

TEST(Render, PreviewsAreAlwaysDrawnAfresh) {
  const std::string a = writeFile("a.pec", BuildPecFile({square(100)})), b = writeFile("b.pec", BuildPecFile({square(1000)}));
  const std::string bmp = testHome() + "/getsave.bmp";
  ASSERT_EQ(RenderDesignPreview(bmp.c_str(), a.c_str(), 0), 1);
  const std::vector<uint8_t> first = ReadFile(bmp);
  ASSERT_EQ(RenderDesignPreview(bmp.c_str(), b.c_str(), 0), 1);
  EXPECT_NE(ReadFile(bmp), first);
  // A failed render leaves no picture of the earlier design behind.
  const std::string bad = writeFile("bad.pec", Bytes(40, 'x'));
  EXPECT_LT(RenderDesignPreview(bmp.c_str(), bad.c_str(), 0), 0);
  EXPECT_FALSE(fs::exists(bmp));
  EXPECT_EQ(RenderDesignPreview(bmp.c_str(), (testHome() + "/x.txt").c_str(), 0), 0);

  // A catalogue keeps a picture newer than its design, and redraws an older one.
  const std::string cat = testHome() + "/cat.bmp";
  ASSERT_EQ(RenderCataloguePreview(cat.c_str(), a.c_str(), 0), 1);
  const std::vector<uint8_t> kept = ReadFile(cat);
  fs::copy_file(b, a, fs::copy_options::overwrite_existing);
  fs::last_write_time(a, fs::last_write_time(cat) - std::chrono::seconds(10));
  ASSERT_EQ(RenderCataloguePreview(cat.c_str(), a.c_str(), 0), 1);
  EXPECT_EQ(ReadFile(cat), kept);
  fs::last_write_time(a, fs::last_write_time(cat) + std::chrono::seconds(10));
  ASSERT_EQ(RenderCataloguePreview(cat.c_str(), a.c_str(), 0), 1);
  EXPECT_NE(ReadFile(cat), kept);
}

// ---- One-bit card pictures ----

std::vector<std::string> rows(const BitPicture& p) {
  std::vector<std::string> r;
  for (uint32_t y = 0; y < p.height; ++y) {
    std::string line;
    for (uint32_t x = 0; x < p.width; ++x) line += p.get(x, y) ? '#' : '.';
    r.push_back(line);
  }
  return r;
}

TEST(BitPicture, DrawnByDensity) {
  // A 16 x 6 picture, drawable 14 x 4 at (1, 1); a design 140 x 20 tenths wide: scale 10, centred
  // vertically at (4 - 2) / 2 = 1.
  const std::vector<BitPoint> points = {{0, 0}, {0, 0}, {0, 0}, {70, 10}, {70, 10}, {140, 20}, {140, 20}, {100, 0}};
  const PictureExtents e{0, 0, 140, 20};
  struct Case {
    const char* name;
    uint32_t divisor;
    std::vector<std::string> want;
  } cases[] = {
      // threshold 8 / 8 = 1: pixels hit twice or more
      {"threshold 1", 8, {"................", "................", ".#..............", "........#.......", "...............#", "................"}},
      // threshold 0: every pixel hit
      {"threshold 0", 9, {"................", "................", ".#.........#....", "........#.......", "...............#", "................"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitPicture p = MakeBitPicture(16, 6);
    DrawBitPicture(points, e, uint32_t(points.size()), BitPictureLayout{2, 1, c.divisor}, &p);
    EXPECT_EQ(rows(p), c.want);
  }
}

TEST(BitPicture, KeepsTheFrameAndCountsStraysAtTheCorner) {
  BitPicture p = MakeBitPicture(8, 4);
  p.set(7, 3, true);  // the frame
  // A point far outside the extents lands outside the picture and counts at (0, 0).
  const std::vector<BitPoint> points = {{5000, 5000}, {5000, 5000}, {0, 0}};
  // Drawable 5 x 1 at (2, 2): scale 10, centred at (5 - 1) / 2 = 2 across; threshold 3 / 4 = 0.
  DrawBitPicture(points, PictureExtents{0, 0, 10, 10}, 3, BitPictureLayout{3, 2, 4}, &p);
  EXPECT_EQ(rows(p), (std::vector<std::string>{"#.......", "........", "....#...", ".......#"}));
}

TEST(BitPicture, QuarterTurns) {
  // The only set pixel (0, 0) of a 56 x 16 picture goes to (15, 0) of the 16 x 56 one; the
  // anticlockwise turn brings it back.
  BitPicture p = MakeBitPicture(56, 16);
  p.set(0, 0, true);
  p.set(10, 3, true);
  const BitPicture on = TurnBitPicture(p, QuarterTurn::Clockwise);
  ASSERT_EQ(on.width, 16u);
  ASSERT_EQ(on.height, 56u);
  EXPECT_TRUE(on.get(15, 0));
  EXPECT_TRUE(on.get(16 - 1 - 3, 10));
  EXPECT_EQ(on.bits[0], 0x00);  // most significant bit first: column 15 is the low bit of row 0's second byte
  EXPECT_EQ(on.bits[1], 0x01);
  const BitPicture back = TurnBitPicture(on, QuarterTurn::Anticlockwise);
  EXPECT_EQ(back.bits, p.bits);
}

}  // namespace
