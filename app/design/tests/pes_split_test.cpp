#include "design/pes_split.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/pes_builder.h"
#include "converter_test_util.h"
#include "design/conversion.h"
#include "design/design_measure.h"
#include "design/pec_format.h"
#include "design/pes_format.h"
#include "plat/malloc_buffer.h"
#include "pes_reading.h"
#include "support/test_home.h"

using namespace svx;
using namespace svxtest;
namespace fs = std::filesystem;

namespace {

std::vector<PecBlock> blocksOf(const Bytes& pes) {
  std::vector<PecBlock> blocks;
  const ByteView v{pes.data(), pes.size()};
  PecBlock b;
  for (uint64_t at = PesPecOffset(v); at < v.size && ParsePecBlock(v, size_t(at), &b) == 0; at = b.next)
    blocks.push_back(b);
  return blocks;
}

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes pecFileOf(const Bytes& pes, const PecBlock& b) {
  Bytes f(pes.begin() + long(b.offset), pes.begin() + long(std::min<uint64_t>(b.next, pes.size())));
  f.insert(f.begin(), kPecSignature, kPecSignature + 8);
  return f;
}

// The colour change numbers of PEC data, in order.
std::vector<uint8_t> changeNumbers(const Bytes& pec) {
  std::vector<uint8_t> n;
  const ByteView v{pec.data(), pec.size()};
  PecBlock b;
  if (ParsePecBlock(v, kPecFileBlock, &b) != 0) return n;
  for (size_t pos = b.stitchStart;;) {
    const PecItem it = DecodePecItem(v, pos, PecStitchEnd(v, b));
    if (it.kind == PecItemKind::End) return n;
    if (it.kind == PecItemKind::ColourChange) n.push_back(pec[pos + it.length - 1]);
    pos += it.length;
  }
}

DesignMeasure measure(const Bytes& image) {
  DesignMeasure m;
  EXPECT_EQ(MeasureDesign(ByteView{image.data(), image.size()}, &m), 0);
  return m;
}

PesLayout layout(const char* version) {
  PesLayout s;
  s.version = version;
  return s;
}

TEST(PesSplit, SeveralDesignsBecomeNumberedFiles) {
  const fs::path dir = fs::path(testHome()) / "split_files";
  fs::create_directories(dir);
  const Bytes pes = BuildPesFile(layout("0040"), {SquareDesign(100), SquareDesign(200), SquareDesign(300)});
  const std::string out = (dir / "rose.pec").string();
  ASSERT_EQ(SplitPesDesigns(out.c_str(), nullptr, nullptr, nullptr, pes.data(), uint32_t(pes.size())), 3);
  const std::vector<PecBlock> blocks = blocksOf(pes);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const fs::path f = dir / ("rose00" + std::to_string(i + 1) + ".pec");
    EXPECT_EQ(readFile(f), pecFileOf(pes, blocks[size_t(i)]));
  }
  // Taken names are kept, and nothing is written then.
  fs::remove(dir / "rose002.pec");
  EXPECT_EQ(SplitPesDesigns(out.c_str(), nullptr, nullptr, nullptr, pes.data(), uint32_t(pes.size())), -3);
  EXPECT_FALSE(fs::exists(dir / "rose002.pec"));
  EXPECT_EQ(SplitPes(out.c_str(), nullptr, nullptr, nullptr, pes.data(), uint32_t(pes.size()), ExistingOutput::Replace), 3);
  EXPECT_TRUE(fs::exists(dir / "rose002.pec"));
}

TEST(PesSplit, OlderLayoutComesOutInTheCurrentOne) {
  PecDesign old = SquareDesign(300);
  old.olderLayout = true;
  old.width = 320;
  old.height = 330;
  PecResult o = RunConverter(SplitPesDesigns, BuildPesFile(layout("0001"), {old}));
  ASSERT_GE(o.result, 0) << LastConversionProblem();
  PecBlock b;
  ASSERT_EQ(ParsePecBlock(ByteView{o.image.data(), o.image.size()}, kPecFileBlock, &b), 0u);
  EXPECT_FALSE(b.olderLayout);
  EXPECT_EQ(b.width, 320u);
  EXPECT_EQ(b.height, 330u);
  EXPECT_EQ(b.next, o.image.size());
  EXPECT_EQ(PecTrace(o.image, 8, 0), PecTrace(BuildPecFile({old}), 8, 0));
}

TEST(PesSplit, OneDesignIsItsBlock) {
  const fs::path dir = fs::path(testHome()) / "split_one";
  fs::create_directories(dir);
  const Bytes pes = BuildPesFile(layout("0001"), {SquareDesign(300)});
  const fs::path in = dir / "one.pes";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pes.data()), long(pes.size()));
  const int r = SplitPesDesigns(nullptr, nullptr, nullptr, in.c_str(), nullptr, 0);
  const Bytes pec = readFile(dir / "one.pec");
  EXPECT_EQ(pec, pecFileOf(pes, blocksOf(pes)[0]));
  EXPECT_EQ(r, int((ByteView{pec.data(), pec.size()}.u24le(8 + 514) & ~1u) / 2));
}

// The positions of designs joined: each from its origin at (0, top).
std::vector<Point> joinedTrace(const std::vector<PecDesign>& designs, const std::vector<int32_t>& tops) {
  std::vector<Point> t;
  for (size_t i = 0; i < designs.size(); ++i)
    for (Point q : PecTrace(BuildPecFile({designs[i]}), 8, tops[i])) addPoint(t, q);
  return t;
}

// Every design at its part's place as the readers put it (a file of several designs counts as
// a multi-position design: parts lie 600 apart), reached by one move from where the last ended.
TEST(PesSplit, JoinedDesignsKeepTheirPlaces) {
  std::vector<PecDesign> designs(3, SquareDesign(300));
  for (PecDesign& d : designs) d.width = 1000;
  designs[1].partByte = 1;
  designs[2].partByte = 2;
  designs[1].colours = {7, 8};
  const Bytes pes = BuildPesFile(layout("0040"), designs);
  PecResult o = RunConverter(SplitPesDesigns, pes);
  ASSERT_GE(o.result, 0) << LastConversionProblem();
  EXPECT_EQ(PecTrace(o.image, 8, 0), joinedTrace(designs, {0, 600, 1200}));
  const DesignMeasure a = measure(pes), b = measure(o.image);
  EXPECT_EQ(b.stops, a.stops);
  EXPECT_EQ(b.stitches, a.stitches + 2);
  PecBlock j;
  ASSERT_EQ(ParsePecBlock(ByteView{o.image.data(), o.image.size()}, kPecFileBlock, &j), 0u);
  EXPECT_EQ(Bytes(j.colours, j.colours + j.colourBlocks), (Bytes{5, 20, 7, 8, 5, 20}));
  EXPECT_EQ(j.width, 1000u);
  EXPECT_EQ(j.height, 1720u);
  EXPECT_EQ(changeNumbers(o.image), (std::vector<uint8_t>{2, 1, 2, 1, 2}));
  EXPECT_EQ(j.next, o.image.size());  // every thumbnail: the whole design and each colour block
  EXPECT_EQ(o.result, int((j.thumbStart - 8 - 512) & ~size_t(1)) / 2);

  // A space at byte 36 is no part number: without one every design starts at the origin.
  designs[1].partByte = designs[2].partByte = ' ';
  for (PecDesign& d : designs) d.width = 500;
  o = RunConverter(SplitPesDesigns, BuildPesFile(layout("0040"), designs));
  ASSERT_GE(o.result, 0);
  EXPECT_EQ(PecTrace(o.image, 8, 0), joinedTrace(designs, {0, 0, 0}));
  ASSERT_EQ(ParsePecBlock(ByteView{o.image.data(), o.image.size()}, kPecFileBlock, &j), 0u);
  EXPECT_EQ(j.height, 3000u);
}

TEST(PesSplit, MovesBetweenDesignsStayInReach) {
  PecDesign far = SquareDesign(100);
  far.width = 3000;
  far.moves = {{10, 20}, {1500, 0}, {1490, 0}};  // ends 3000 to the right
  PecDesign next = SquareDesign(100);
  next.rawStitches = {0x05, 0x05, 0x10, 0x00, 0xFF};  // a first record in the short form
  const Bytes pes = BuildPesFile(layout("0040"), {far, next});
  PecResult o = RunConverter(SplitPesDesigns, pes);
  ASSERT_GE(o.result, 0) << LastConversionProblem();
  // Back to the origin in two records (no long step reaches 3000), then the second design's steps.
  std::vector<Point> expected = PecTrace(BuildPecFile({far}), 8, 0);
  for (Point q : {Point{1792, 0}, Point{0, 0}, Point{5, 5}, Point{21, 5}}) expected.push_back(q);
  EXPECT_EQ(PecTrace(o.image, 8, 0), expected);
  // The short record cannot carry the jump flag: a zero jump goes before it.
  const Bytes zeroJumpThenRecord = {0xA0, 0x00, 0xA0, 0x00, 0x05, 0x05};
  EXPECT_NE(std::search(o.image.begin(), o.image.end(), zeroJumpThenRecord.begin(), zeroJumpThenRecord.end()),
            o.image.end());
}

TEST(PesSplit, RefusedInputs) {
  std::vector<PecDesign> designs(3, SquareDesign(100));
  for (PecDesign& d : designs) d.colours.assign(100, 3);
  const Bytes crowded = BuildPesFile(layout("0040"), designs);
  PecResult o = RunConverter(SplitPesDesigns, crowded);
  EXPECT_EQ(o.result, -4);
  EXPECT_TRUE(o.image.empty());
  EXPECT_NE(std::string(LastConversionProblem()).find("256"), std::string::npos);

  PesLayout counted = layout("0040");
  counted.designCount = 5;
  const Bytes missing = BuildPesFile(counted, {SquareDesign(100), SquareDesign(100)});
  EXPECT_EQ(RunConverter(SplitPesDesigns, missing).result, -4);
  EXPECT_NE(std::string(LastConversionProblem()).find("design 3 of 5"), std::string::npos);
  for (size_t cut : {size_t(4), size_t(40), size_t(700)})
    EXPECT_EQ(RunConverter(SplitPesDesigns, Bytes(missing.begin(), missing.begin() + long(cut))).result, -4) << cut;
  EXPECT_EQ(RunConverter(MergeSplitDesign, Bytes(missing.begin(), missing.begin() + 700)).result, -4);
}

// A multi-position design of w x h parts with overlap v: rows and columns from block bytes 38
// and 39, the merged size (w - v) x columns + v by (h - v) x rows + v.
Bytes splitDesign(int columns, int rows, uint32_t w, uint32_t h, int8_t overlap) {
  std::vector<PecDesign> parts;
  for (int i = 0; i < columns * rows; ++i) {
    PecDesign p = SquareDesign(100);
    p.width = w;
    p.height = h;
    p.colours = {uint8_t(1 + i)};
    p.moves = {{10, 20}, {50, 0}, {0, 50}};
    parts.push_back(p);
  }
  parts[0].mergeByte = 0xFF;
  Bytes pes = BuildPesFile(layout("0060"), parts);
  const std::vector<PecBlock> blocks = blocksOf(pes);
  for (size_t i = 0; i < blocks.size(); ++i) {
    pes[blocks[i].offset + 38] = uint8_t(columns);
    pes[blocks[i].offset + 39] = uint8_t(i / size_t(columns));
    pes[blocks[i].offset + 40] = uint8_t(overlap);
  }
  return pes;
}

TEST(PesMerge, PartsGiveTheSizesOfTheirGrid) {
  const struct { int columns, rows; uint32_t width, height; } kGrids[] = {{2, 1, 980, 400}, {2, 2, 980, 780}};
  for (const auto& g : kGrids) {
    SCOPED_TRACE(std::to_string(g.columns) + " x " + std::to_string(g.rows));
    const Bytes pes = splitDesign(g.columns, g.rows, 500, 400, 20);
    PecResult o = RunConverter(MergeSplitDesign, pes);
    ASSERT_GE(o.result, 0) << LastConversionProblem();
    PecBlock m;
    ASSERT_EQ(ParsePecBlock(ByteView{o.image.data(), o.image.size()}, kPecFileBlock, &m), 0u);
    EXPECT_EQ(m.width, g.width);
    EXPECT_EQ(m.height, g.height);
    const size_t parts = size_t(g.columns * g.rows);
    ASSERT_EQ(m.colourBlocks, parts);
    for (size_t i = 0; i < parts; ++i) EXPECT_EQ(m.colours[i], i + 1);
    // The data begin with the first part's first record, and each further part with one change.
    EXPECT_EQ(Bytes(o.image.begin() + 8 + 524, o.image.begin() + 8 + 532), (Bytes{0xE0, 0x01, 0xB0, 0x01, 0x90, 0x0A, 0x90, 0x14}));
    EXPECT_EQ(changeNumbers(o.image).size(), parts - 1);
    EXPECT_EQ(Bytes(o.image.begin() + 8 + 37, o.image.begin() + 8 + 46), Bytes(9, ' '));
    EXPECT_EQ(m.next, o.image.size());
    // The same row: a zero move, then the part's first record turned into a jump.
    const Bytes sameRow = {0xFE, 0xB0, 0x02, 0x90, 0x00, 0x90, 0x00, 0xA0, 0x0A, 0xA0, 0x14};
    EXPECT_NE(std::search(o.image.begin(), o.image.end(), sameRow.begin(), sameRow.end()), o.image.end());
    // The split file goes to the merge when taken apart into one image.
    EXPECT_EQ(RunConverter(SplitPesDesigns, pes).image, o.image);
    EXPECT_TRUE(measure(pes).merged);
  }
}

}  // namespace
