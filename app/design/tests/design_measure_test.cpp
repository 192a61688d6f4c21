/*
 * Checks MeasureDesign against PEC and PES files made by the test builders, and against real
 * fixture files. Each test builds or reads the bytes, passes them through the measure helper, and
 * compares the DesignMeasure fields: extents, header size, start and end points, and the counts of
 * stitches, colours, stops and changes. The cases cover the PES versions, multi-position parts,
 * failing walks reported through DesignGetLastError, and a split design. The split design goes
 * through a merge function installed with SetMergeDesignFunction, and the test puts that
 * process-wide hook back to null after using it.
 */
#include "design/design_measure.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/pes_builder.h"
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/pec_writer.h"

using namespace svx;
using namespace svxtest;

namespace {

// Wraps the bytes in a ByteView without copying. The return code is checked with EXPECT rather
// than ASSERT, so a wrong code is recorded and the struct is still returned for further checks.
// Tests that expect a failure pass the expected negative code.
DesignMeasure measure(const Bytes& f, int expect = 0) {
  DesignMeasure m;
  EXPECT_EQ(MeasureDesign(ByteView{f.data(), f.size()}, &m), expect);
  return m;
}

// SquareDesign(300) starts at (10,20) and reaches 300 on both axes, so the extents are 10..300 and
// 20..300. The expected end point equals the start point. Five stitches over two colours give one
// change and one stop.
TEST(Measure, SinglePecDesign) {
  DesignMeasure m = measure(BuildPecFile({SquareDesign(300)}));
  EXPECT_EQ(std::string(m.version), "0001");
  EXPECT_FALSE(m.pes);
  EXPECT_EQ(m.designs, 1u);
  EXPECT_EQ(m.minx, 10);
  EXPECT_EQ(m.miny, 20);
  EXPECT_EQ(m.maxx, 300);
  EXPECT_EQ(m.maxy, 300);
  EXPECT_EQ(m.width, 310);   // the header's width is larger than the extents
  EXPECT_EQ(m.height, 320);
  EXPECT_EQ(m.startx, 10);
  EXPECT_EQ(m.starty, 20);
  EXPECT_EQ(m.endx, 10);
  EXPECT_EQ(m.endy, 20);
  EXPECT_EQ(m.stitches, 5);
  EXPECT_EQ(m.colors, 2);
  EXPECT_EQ(m.stops, 1);
  EXPECT_EQ(m.changes, 1);
}

// With a zero header size the width and height fall back to the extents, which gives 300 rather
// than 310 and 320. With no moves at all, every count and extent comes out as 0.
TEST(Measure, HeaderSizeZeroAndEmptyData) {
  PecDesign s = SquareDesign(300);
  s.width = 0;
  s.height = 0;
  DesignMeasure m = measure(BuildPecFile({s}));
  EXPECT_EQ(m.width, 300);
  EXPECT_EQ(m.height, 300);
  PecDesign empty = SquareDesign();
  empty.moves.clear();
  m = measure(BuildPecFile({empty}));
  EXPECT_EQ(m.stitches, 0);
  EXPECT_EQ(m.colors, 0);
  EXPECT_EQ(m.minx, 0);
  EXPECT_EQ(m.maxx, 0);
}

// In the older layout the header width is read from another place, so 450 comes from that header
// and not from the extent of 300.
TEST(Measure, OlderLayout) {
  PecDesign s = SquareDesign(300);
  s.olderLayout = true;
  s.width = 450;
  s.height = 320;
  DesignMeasure m = measure(BuildPecFile({s}));
  EXPECT_EQ(m.width, 450);  // 10 x byte 519
  EXPECT_EQ(m.stitches, 5);
  EXPECT_EQ(m.maxx, 300);
}

// Colours run 5,20 then 20,6 then 7, so four distinct colours are used. Changes are counted as 5
// to 20, 20 to 6 and 6 to 7; b adds none at its start. The stitch count is 5+5+2. The end x of 50
// is c's last move. Every version from 0025 on reads all three designs.
TEST(Measure, MultiDesignPesAcrossVersions) {
  PecDesign a = SquareDesign(300);     // colours 5, 20
  PecDesign b = SquareDesign(100);
  b.colours = {20, 6};               // starts with the colour a ended on
  PecDesign c = SquareDesign(50);
  c.colours = {7};
  c.moves = {{0, 0}, {50, 50}};
  for (const char* v : {"0025", "0030", "0040", "0050", "0055", "0056", "0060"}) {
    PesLayout s;
    s.version = v;
    DesignMeasure m = measure(BuildPesFile(s, {a, b, c}));
    EXPECT_TRUE(m.pes);
    EXPECT_EQ(m.designs, 3u) << v;
    EXPECT_EQ(m.stitches, 5 + 5 + 2) << v;
    EXPECT_EQ(m.colors, 4) << v;   // 5, 20, 6, 7
    EXPECT_EQ(m.stops, 4) << v;    // two changes and two later designs
    EXPECT_EQ(m.changes, 3) << v;  // b starts on the colour a ended with
    EXPECT_EQ(m.endx, 50) << v;
    EXPECT_EQ(m.width, 310) << v;  // extents over all designs win over the last header
  }
  // For versions 0001 and 0020 only the first design is read, even though two were built, so the
  // measure sees 1 design and 5 stitches.
  for (const char* v : {"0001", "0020"}) {
    PesLayout s;
    s.version = v;
    s.hoopIndicator = 3;
    DesignMeasure m = measure(BuildPesFile(s, {a, b}));
    EXPECT_EQ(m.designs, 1u) << v;
    EXPECT_EQ(m.stitches, 5) << v;
  }
}

// The header claims three designs but only two are present, so the walk runs past the data and
// fails with kErrOffsetBeyondEnd. The last error is cleared first so that an earlier code cannot
// satisfy the check. A count of 60000 also fails, and a buffer without a known signature returns
// -6.
TEST(Measure, WalkOffTheDataFails) {
  PesLayout s;
  s.version = "0030";
  s.designCount = 3;
  Bytes f = BuildPesFile(s, {SquareDesign(), SquareDesign()});
  DesignSetLastError(0);
  measure(f, -1);
  EXPECT_EQ(DesignGetLastError(), uint32_t(kErrOffsetBeyondEnd));
  s.designCount = 60000;
  measure(BuildPesFile(s, {SquareDesign()}), -1);
  Bytes other = {'#', 'P', 'X', 'X', 0, 0};
  measure(other, -6);
}

// With a 130x300 hoop the parts sit 600 apart, so part 3 is offset by 1200: its max y is 100+1200
// and the height is the header's 120 plus 1200. With a 100x172 hoop the spacing becomes 360, so
// part 3 is offset by 720.
TEST(Measure, MultiPositionParts) {
  // Three parts, marked by their thumbnail frames, stacked 600 apart.
  std::vector<PecDesign> parts(3, SquareDesign(100));
  for (int i = 0; i < 3; ++i) parts[size_t(i)].firstThumb = PecFrame(i + 1);
  PesLayout s;
  s.version = "0050";
  s.hoopWidth = 130;
  s.hoopHeight = 300;
  DesignMeasure m = measure(BuildPesFile(s, parts));
  EXPECT_TRUE(m.multiPosition);
  EXPECT_EQ(m.largestPart, 3);
  EXPECT_EQ(m.miny, 20);
  EXPECT_EQ(m.maxy, 1200 + 100);
  EXPECT_EQ(m.height, 120 + 1200);  // header height + 1200

  s.hoopWidth = 100;
  s.hoopHeight = 172;
  m = measure(BuildPesFile(s, parts));
  EXPECT_EQ(m.maxy, 720 + 100);
  EXPECT_EQ(m.height, 120 + 720);

  // Without a multi-position header the part number comes from byte 36.
  PecDesign second = SquareDesign(100);
  // A part byte of 1 is reported as largestPart 2. The design is shifted down by one spacing of
  // 360, so min y becomes 20+360.
  second.partByte = 1;
  second.width = 1000;
  m = measure(BuildPecFile({second}));
  EXPECT_EQ(m.largestPart, 2);
  EXPECT_EQ(m.miny, 20 + 360);
  EXPECT_EQ(m.height, 120 + 720);
}

// Ignores its input and returns a freshly built PEC of SquareDesign(700) in memory from malloc,
// with 0 for success. A max x of 700 therefore shows that the merged buffer was the one measured.
int fakeMerge(const uint8_t*, uint32_t, uint8_t** pec, uint32_t* size) {
  Bytes one = BuildPecFile({SquareDesign(700)});
  *pec = static_cast<uint8_t*>(std::malloc(one.size()));
  std::copy(one.begin(), one.end(), *pec);
  *size = uint32_t(one.size());
  return 0;
}

// The 0xFF merge byte on the first part marks the file as split, which makes MeasureDesign call
// the merge hook. The designs count still reports the two parts from the PES. The hook is cleared
// straight after so later tests measure without it.
TEST(Measure, SplitDesignIsMergedFirst) {
  std::vector<PecDesign> parts(2, SquareDesign(100));
  parts[0].mergeByte = 0xFF;
  PesLayout s;
  s.version = "0060";
  Bytes f = BuildPesFile(s, parts);
  SetMergeDesignFunction(fakeMerge);
  DesignMeasure m = measure(f);
  SetMergeDesignFunction(nullptr);
  EXPECT_TRUE(m.merged);
  EXPECT_EQ(m.designs, 2u);
  EXPECT_EQ(m.maxx, 700);
}

// Reads from the fixtures directory under SVX_SOURCE_DIR, copies the data, and releases the buffer
// with std::free. If the read fails the EXPECT records it and an empty Bytes is returned.
Bytes readFixture(const char* name) {
  uint8_t* d = nullptr;
  uint32_t n = 0;
  std::string p = std::string(SVX_SOURCE_DIR) + "/app/design/tests/fixtures/" + name;
  EXPECT_EQ(ReadWholeFile(p.c_str(), &d, &n), 0) << p;
  Bytes b(d, d + n);
  std::free(d);
  return b;
}

// The real files are only bounded loosely: more than 100 stitches, and a width at least as large
// as max x.
TEST(Measure, RealFiles) {
  for (const char* name : {"Star.pes", "Embroidermodder.PES", "Embroidermodder.PEC"}) {
    Bytes f = readFixture(name);
    DesignMeasure m;
    ASSERT_EQ(MeasureDesign(ByteView{f.data(), f.size()}, &m), 0) << name;
    EXPECT_GT(m.stitches, 100) << name;
    EXPECT_GT(m.width, 0) << name;
    EXPECT_GE(m.width, m.maxx) << name;
  }
  // Turning a real design swaps its extents exactly and keeps every record.
  Bytes pec = readFixture("Embroidermodder.PEC");
  uint8_t* out = nullptr;
  uint32_t n = 0;
  // RotatePec writes the turned copy into a new buffer, which is freed once it has been measured.
  // The stitch count may grow, while the stops must stay the same.
  ASSERT_EQ(RotatePec(nullptr, &out, &n, nullptr, pec.data(), uint32_t(pec.size())), 0);
  DesignMeasure before, after;
  ASSERT_EQ(MeasureDesign(ByteView{pec.data(), pec.size()}, &before), 0);
  ASSERT_EQ(MeasureDesign(ByteView{out, n}, &after), 0);
  std::free(out);
  EXPECT_EQ(after.maxx, before.maxy);
  EXPECT_EQ(after.maxy, before.maxx);
  EXPECT_GE(after.stitches, before.stitches);
  EXPECT_EQ(after.stops, before.stops);
}

}  // namespace
