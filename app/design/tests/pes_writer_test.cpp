/*
 * Tests the conversion of PEC images into PES files. The version is chosen by design size, and
 * larger designs are refused. Every written file is read back with the independent ParsePes
 * reader: the header, the thread table, the segments and entries, the embedded PEC block, the
 * thumbnails and the trailer. Needle traces from the segments and from the PEC data are compared
 * with each other. The tests also cover refusals, keeping or replacing an existing output file,
 * and round trips of every sample and fixture design, where the expected PEC block is the input
 * turned the same way the writer turns it.
 */
#include "design/pes_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/pes_builder.h"
#include "converter_test_util.h"
#include "design/conversion.h"
#include "design/design_measure.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_route.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"
#include "pes_reading.h"
#include "support/test_home.h"

using namespace svx;
using namespace svxtest;
namespace fs = std::filesystem;

namespace {

// inPath is optional; when given, the writer takes the design's name from it.
PecResult writePes(const Bytes& pec, const char* inPath = nullptr) { return RunConverter(WritePesFile, pec, inPath); }

// A design with one colour (5), declared size w x h, and three moves spanning that size.
PecDesign sizedDesign(uint32_t w, uint32_t h) {
  PecDesign d;
  d.colours = {5};
  d.width = w;
  d.height = h;
  d.moves = {{0, 0}, {int32_t(w), 0}, {0, int32_t(h)}};
  return d;
}

// Traced from the table: up to 1300 x 1800 gives 0001, up to 1600 x 2600 gives 0040 (hoop 160 x
// 260), up to 1800 x 3000 gives 0060 (180 x 300), and up to 2000 x 3000 gives 0055 (200 x 300).
// Each range also accepts the design lying sideways, and then it is marked rotated. Anything
// beyond 3000 x 2000 either way is refused.
TEST(PesWriter, VersionBySize) {
  struct Case {
    uint32_t w, h;
    const char* version;  // null: refused
    bool rotated;
    uint32_t hoopW, hoopH;
  };
  const Case cases[] = {
      {1300, 1800, "0001", false, 0, 0},   {1301, 1800, "0040", false, 160, 260},
      {1300, 1801, "0040", false, 160, 260}, {1800, 1300, "0001", true, 0, 0},
      {1801, 1300, "0040", true, 260, 160}, {1600, 2600, "0040", false, 160, 260},
      {2600, 1600, "0040", true, 260, 160}, {1601, 2600, "0060", false, 180, 300},
      {1600, 2601, "0060", false, 180, 300}, {1800, 3000, "0060", false, 180, 300},
      {3000, 1800, "0060", true, 300, 180}, {1801, 3000, "0055", true, 200, 300},
      {3000, 2000, "0055", false, 300, 200}, {2000, 3000, "0055", true, 200, 300},
      {3001, 2000, nullptr, false, 0, 0},  {3000, 2001, nullptr, false, 0, 0},
      {2001, 3000, nullptr, false, 0, 0},  {1800, 3001, nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    PecResult out = writePes(BuildPecFile({sizedDesign(c.w, c.h)}));
    // A refusal must give -6, no image, and a message that mentions "larger".
    if (!c.version) {
      EXPECT_EQ(out.result, -6);
      EXPECT_TRUE(out.image.empty());
      EXPECT_NE(std::string(LastConversionProblem()).find("larger"), std::string::npos);
      continue;
    }
    ASSERT_EQ(out.result, 0) << LastConversionProblem();
    // The version is the four bytes after the "#PES" signature.
    EXPECT_EQ(std::string(out.image.begin() + 4, out.image.begin() + 8), c.version);
    const ParsedPes p = ParsePes(out.image);
    ASSERT_TRUE(p.ok) << p.problem;
    if (p.version != "0001") {  // "0001" has no rotation field
      EXPECT_EQ(p.rotated, c.rotated);
      // Our own header reader turns the hoop back by the rotation flag.
      uint32_t hw = 0, hh = 0;
      EXPECT_EQ(GetPesHoopInfo(out.image.data(), out.image.size(), &hw, &hh), 0);
      // Example: for 3000 x 1800 under 0060 the header fields hold 300 x 180, but GetPesHoopInfo
      // reports 180 wide by 300 high.
      EXPECT_EQ(hw, c.rotated ? c.hoopH : c.hoopW);
      EXPECT_EQ(hh, c.rotated ? c.hoopW : c.hoopH);
    }
    const ByteView file{out.image.data(), out.image.size()};
    // The sewing area word must be 1 in every version, including 0001, where ParsePes checks the
    // same field.
    const size_t sewingArea = PesSewingAreaOffset(file);
    ASSERT_NE(sewingArea, 0u);
    EXPECT_EQ(file.u16le(sewingArea), 1u);
    EXPECT_EQ(p.hoopWidth, c.hoopW);
    EXPECT_EQ(p.hoopHeight, c.hoopH);
    // The PEC block is turned to lie in the hoop; the object block keeps the design as it is.
    const PecBlock& b = p.block;
    // Example: a rotated 3000 x 1800 design gives a PEC block of 1800 x 3000, while embWidth and
    // embHeight stay 3000 x 1800.
    EXPECT_EQ(b.width, c.rotated ? c.h : c.w);
    EXPECT_EQ(b.height, c.rotated ? c.w : c.h);
    EXPECT_EQ(p.embWidth, c.w);
    EXPECT_EQ(p.embHeight, c.h);
  }
}

// Every version in the layout other programs read: the header walked field by field, the
// thread table, the object blocks, segments that trace the needle positions, the PEC block at
// the offset the header gives, every thumbnail and the trailer.
TEST(PesWriter, LayoutOfEachVersion) {
  // One size per version, each inside that version's range from VersionBySize.
  const struct { uint32_t w, h; const char* version; } kSizes[] = {
      {900, 900, "0001"}, {1500, 2000, "0040"}, {1700, 2900, "0060"}, {2900, 1900, "0055"}};
  for (const auto& s : kSizes) {
    SCOPED_TRACE(s.version);
    PecDesign d = sizedDesign(s.w, s.h);
    d.colours = {5, 20, 5, 70};  // a repeated colour and one beyond the written palette
    d.moves = {{10, 20}, {100, 0}, {0, 100, true}, {-50, 0}, {0, 30, true}, {5, 5}, {1, 1, true}, {2, 2}};
    const Bytes pec = BuildPecFile({d});
    // The name "Rose" comes from this path; the test checks it as the first header string for
    // 0040.
    PecResult out = writePes(pec, "/some/folder/Rose.pec");
    ASSERT_EQ(out.result, 0) << LastConversionProblem();
    const ParsedPes p = ParsePes(out.image);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(p.version, s.version);
    // Only 0055 and 0060 carry a thread table.
    const bool table = p.version == "0055" || p.version == "0060";
    if (p.version == "0040") {
      EXPECT_EQ(p.strings[0], "Rose");
    }
    if (p.version == "0001") {
      EXPECT_EQ(p.hoopIndicator, 0u);
    }
    if (table) {
      // Distinct colours in order of first use; 70 is written as 64.
      ASSERT_EQ(p.threads.size(), 3u);
      EXPECT_EQ(p.threads[0].description, "5");
      EXPECT_EQ(p.threads[1].description, "20");
      EXPECT_EQ(p.threads[2].description, "64");
      const ThreadRecord& red = BrotherEntry(5);
      char code[8];
      std::snprintf(code, sizeof code, "%03u", unsigned(red.number));
      EXPECT_EQ(p.threads[0].code, code);
      EXPECT_EQ(p.threads[0].rgb[0], red.red);
      EXPECT_EQ(p.threads[0].brand, "PES");
    }
    // One segment pair per colour block, the entries naming each block's first segment.
    ASSERT_EQ(p.entries.size(), 4u);
    // With a table, entry colours are indices into it (5, 20, 5, 70 become 0, 1, 0, 2). Without
    // one they are palette numbers, with 70 written as 64.
    const uint32_t expectedColours[] = {table ? 0u : 5u, table ? 1u : 20u, table ? 0u : 5u, table ? 2u : 64u};
    for (size_t i = 0; i < 4; ++i) {
      // Segments come in pairs, kind 1 then kind 0, so entry i names segment 2i.
      EXPECT_EQ(p.entries[i].segment, 2 * i);
      EXPECT_EQ(p.entries[i].colour, expectedColours[i]);
      EXPECT_EQ(p.segments[2 * i].kind, 1u);
      EXPECT_EQ(p.segments[2 * i + 1].kind, 0u);
      EXPECT_EQ(p.segments[2 * i].colour, expectedColours[i]);
    }
    EXPECT_EQ(p.segmentCount, p.segments.size());
    // The segments equal the PEC trace started at (0, -height); e.g. 1500 x 2000 under 0040 starts
    // at (0, -2000).
    EXPECT_EQ(SegmentTrace(p), PecTrace(pec, kPecFileBlock, -int32_t(s.h)));
    // The block as given, then the whole design and each colour block drawn.
    EXPECT_EQ(Bytes(out.image.begin() + long(p.pecOffset), out.image.begin() + long(p.block.thumbStart)),
              Bytes(pec.begin() + 8, pec.begin() + 8 + long(p.block.thumbStart - p.pecOffset)));
    // k runs from 0 to 4 and passes k - 1, so the first thumbnail (-1) is the whole design and the
    // next four are the colour blocks.
    for (int k = 0; k <= 4; ++k) {
      uint8_t thumb[kThumbBytes];
      RenderPecThumbnail(thumb, kFramePlain, pec.data(), pec.size(), k - 1);
      EXPECT_EQ(0, std::memcmp(thumb, out.image.data() + p.block.thumbStart + size_t(k) * kThumbBytes, kThumbBytes))
          << "thumbnail " << k;
    }
    // The trailer follows the five thumbnails. It starts with 3 for the four blocks, then the
    // colours exactly as given (70 is not clamped here), then a space.
    const size_t trailer = p.block.thumbStart + 5 * kThumbBytes;
    EXPECT_EQ(Bytes(out.image.begin() + long(trailer), out.image.begin() + long(trailer) + 6),
              (Bytes{3, 5, 20, 5, 70, ' '}));
    // Table versions append four threads of 90 + 54 bytes, 4 x 3 more bytes, and 2 bytes: 576 + 12
    // + 2 = 590.
    const size_t extra = table ? 4 * (90 + 54) + 4 * 3 + 2 : 0;
    EXPECT_EQ(out.image.size(), trailer + 128 + extra);
    if (table) {
      // This reads back the clamped colour 64, not 70.
      EXPECT_EQ(out.image[trailer + 128 + 4 * 144 + 9], BrotherRgb(64).r);  // the fourth thread's red
    }
  }
}

// Alternating steps of -1 and +1 stay within the 1000 width. Segments hold at most 1000 points,
// and each continuation repeats the previous end point: 1000 + 999 + 502 new points = the start
// point plus 2500 stitches.
TEST(PesWriter, LongStitchRunsAreCutIntoSegmentsThatJoin) {
  PecDesign d = sizedDesign(1000, 1000);
  d.moves = {{0, 0}};
  for (int i = 0; i < 2500; ++i) d.moves.push_back({i % 2 ? 1 : -1, 0});
  PecResult out = writePes(BuildPecFile({d}));
  ASSERT_EQ(out.result, 0);
  const ParsedPes p = ParsePes(out.image);
  ASSERT_TRUE(p.ok) << p.problem;
  // The move, then 2500 stitches from its end point: 1000 + 1000 + 503 points, each
  // continuation beginning where the one before ended.
  ASSERT_EQ(p.segments.size(), 4u);
  EXPECT_EQ(p.segments[1].points.size(), 1000u);
  EXPECT_EQ(p.segments[2].points.size(), 1000u);
  EXPECT_EQ(p.segments[3].points.size(), 503u);
  EXPECT_EQ(p.segments[2].points.front(), p.segments[1].points.back());
  EXPECT_EQ(p.segments[3].points.front(), p.segments[2].points.back());
  EXPECT_EQ(p.segmentCount, 4u);
}

// Jumps between single stitches need far more output than four times the input.
TEST(PesWriter, OutputGrowsWithTheSegments) {
  PecDesign d = sizedDesign(1000, 1000);
  // Raw stitch data: 400 repeated six-byte groups, which the test describes as a jump then a
  // single stitch, closed by 0xFF.
  Bytes data = {0x90, 0x00, 0x90, 0x00};
  for (int i = 0; i < 400; ++i) data.insert(data.end(), {0xA0, 0x02, 0xA0, 0x01, 0x01, 0x01});
  data.push_back(0xFF);
  d.rawStitches = data;
  const Bytes pec = BuildPecFile({d});
  PecResult out = writePes(pec);
  ASSERT_EQ(out.result, 0);
  // This would fail if the writer sized its output buffer at four times the input.
  EXPECT_GT(out.image.size(), 4 * pec.size());
  const ParsedPes p = ParsePes(out.image);
  ASSERT_TRUE(p.ok) << p.problem;
  // Two segments for each of the 400 groups.
  EXPECT_EQ(p.segments.size(), 2u * 400);  // the first jump joins the design's first move
  EXPECT_EQ(SegmentTrace(p), PecTrace(pec, kPecFileBlock, -1000));
}

TEST(PesWriter, Refusals) {
  // 128 colour blocks are refused with a message naming 127, while 127 blocks are accepted, so 127
  // is the limit.
  PecDesign many = sizedDesign(500, 500);
  many.colours.assign(128, 5);
  PecResult out = writePes(BuildPecFile({many}));
  EXPECT_EQ(out.result, -6);
  EXPECT_NE(std::string(LastConversionProblem()).find("127"), std::string::npos);
  many.colours.assign(127, 5);
  EXPECT_EQ(writePes(BuildPecFile({many})).result, 0);

  Bytes notPec = BuildPecFile({sizedDesign(500, 500)});
  // Altering byte 1 breaks the PEC signature; the 300-byte cut below is also refused with -6.
  notPec[1] = 'X';
  EXPECT_EQ(writePes(notPec).result, -6);
  EXPECT_EQ(writePes(Bytes(notPec.begin(), notPec.begin() + 300)).result, -6);
}

TEST(PesWriter, ExistingFileIsKeptUnlessReplaced) {
  const fs::path dir = fs::path(testHome()) / "pes_existing";
  fs::create_directories(dir);
  const Bytes pec = BuildPecFile({sizedDesign(500, 500)});
  const std::string in = (dir / "design.pec").string();
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pec.data()), long(pec.size()));
  // The default output lies beside the input.
  ASSERT_EQ(WritePesFile(nullptr, nullptr, nullptr, in.c_str(), nullptr, 0), 0);
  const fs::path pes = dir / "design.pes";
  ASSERT_TRUE(fs::exists(pes));
  const auto size = fs::file_size(pes);
  // "mine" makes the file 4 bytes long, so a kept file can be told from a rewritten one by its
  // size.
  std::ofstream(pes, std::ios::binary) << "mine";
  // Without Replace an existing output gives -3 and stays unchanged.
  EXPECT_EQ(WritePesFile(pes.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0), -3);
  EXPECT_NE(std::string(LastConversionProblem()).find("exists"), std::string::npos);
  EXPECT_EQ(fs::file_size(pes), 4u);
  EXPECT_EQ(WritePes(pes.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0, ExistingOutput::Replace), 0);
  EXPECT_EQ(fs::file_size(pes), size);
  // Only design.pec and design.pes are left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // no temporaries left
  // An output in a folder that does not exist also gives -3.
  EXPECT_EQ(WritePesFile((dir / "no/such/folder.pes").c_str(), nullptr, nullptr, in.c_str(), nullptr, 0), -3);
}

TEST(PesWriter, OlderLayoutIsNormalised) {
  PecDesign d = SquareDesign(300);
  d.olderLayout = true;
  d.width = 320;
  d.height = 330;
  const Bytes pec = BuildPecFile({d});
  PecResult out = writePes(pec);
  ASSERT_EQ(out.result, 0) << LastConversionProblem();
  const ParsedPes p = ParsePes(out.image);
  ASSERT_TRUE(p.ok) << p.problem;
  EXPECT_FALSE(p.block.olderLayout);
  EXPECT_EQ(p.block.width, 320u);
  EXPECT_EQ(p.block.height, 330u);
  // The output's block is read at pecOffset, the input's at kPecFileBlock; normalising must not
  // change any needle position.
  EXPECT_EQ(PecTrace(out.image, p.pecOffset, 0), PecTrace(pec, kPecFileBlock, 0));
}

// ---- Round trips of every design we have ----

std::vector<fs::path> designFiles() {
  // Directories that cannot be opened are skipped through the error_code. Only files whose type
  // DesignTypeForPath recognises are kept, sorted so the order is the same on each run.
  std::vector<fs::path> files;
  const fs::path src(SVX_SOURCE_DIR);
  for (const fs::path& dir : {src / ".." / "shared" / "samples" / "real", src / "app/design/tests/fixtures", src / "examples"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file() && DesignTypeForPath(e.path().string())) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The PEC image as the writer puts it in the file: turned when its size asks for it.
Bytes turnedAsWritten(const Bytes& pec) {
  // The input comes back unchanged when it cannot be parsed, no version fits, or no turn is
  // needed. Otherwise RotatePec is applied three times for 0055 and once for the others.
  PecBlock b;
  PesVersionChoice c;
  if (ParsePecBlock(ByteView{pec.data(), pec.size()}, kPecFileBlock, &b) != 0 || !ChoosePesVersion(b.width, b.height, &c) ||
      !c.rotated)
    return pec;
  Bytes out = pec;
  for (int i = 0; i < (c.version == PesWriteVersion::V0055 ? 3 : 1); ++i) {
    MallocBuffer<> turned;
    uint32_t n = 0;
    EXPECT_EQ(RotatePec(nullptr, &turned.p, &n, nullptr, out.data(), uint32_t(out.size())), 0);
    out.assign(turned.p, turned.p + n);
  }
  return out;
}

// Each design is converted to PEC and then written as PES. The segments must trace the design as
// given, shifted up by embHeight; the PEC block must trace the turned design; the colour list must
// be the same; and the measurements must match.
TEST(PesWriter, RoundTripOfEverySampleAndFixture) {
  int written = 0;
  for (const fs::path& f : designFiles()) {
    SCOPED_TRACE(f.filename().string());
    MallocBuffer<> image;
    uint32_t n = 0;
    // Designs refused by their own reader are skipped; the writer must then accept every design
    // that was converted.
    if (ConvertDesignToPec(nullptr, &image.p, &n, f.c_str(), nullptr, 0) < 0) continue;  // refused by its reader
    const Bytes pec(image.p, image.p + n);
    PecResult out = writePes(pec, f.c_str());
    ASSERT_EQ(out.result, 0) << LastConversionProblem();
    ++written;
    const ParsedPes p = ParsePes(out.image);
    ASSERT_TRUE(p.ok) << p.problem;
    EXPECT_EQ(ValidatePesFile(out.image.data(), out.image.size()), 0);
    // The segments trace the design as given; the PEC block is the design turned where its
    // size needs it.
    EXPECT_EQ(SegmentTrace(p), PecTrace(pec, kPecFileBlock, -int32_t(p.embHeight)));
    const Bytes sewn = turnedAsWritten(pec);
    EXPECT_EQ(PecTrace(out.image, p.pecOffset, 0), PecTrace(sewn, kPecFileBlock, 0));
    PecBlock in;
    ASSERT_EQ(ParsePecBlock(ByteView{pec.data(), pec.size()}, kPecFileBlock, &in), 0u);
    EXPECT_EQ(Bytes(in.colours, in.colours + in.colourBlocks),
              Bytes(p.block.colours, p.block.colours + p.block.colourBlocks));
    DesignMeasure a, b;
    ASSERT_EQ(MeasureDesign(ByteView{sewn.data(), sewn.size()}, &a), 0);
    ASSERT_EQ(MeasureDesign(ByteView{out.image.data(), out.image.size()}, &b), 0);
    EXPECT_EQ(std::tie(a.minx, a.miny, a.maxx, a.maxy, a.width, a.height, a.stitches, a.stops, a.colors),
              std::tie(b.minx, b.miny, b.maxx, b.maxy, b.width, b.height, b.stitches, b.stops, b.colors));
  }
  // At least 20 written files are required, so the test fails if the sample folders are empty or
  // missing.
  EXPECT_GE(written, 20);
}

}  // namespace
