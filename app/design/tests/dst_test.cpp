// DST into PEC: stitch bytes, sizes, colour lists, the thumbnail and the edge cases of the
// family's shared converter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <unistd.h>

#include "design/converters.h"
#include "design/design_types.h"
#include "design/design_messages.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/tests/converter_test_util.h"
#include "support/dst_builder.h"
#include "support/files.h"

using namespace svxtest;
namespace fs = std::filesystem;

namespace {

using svxtest::ReadFile;
using svxtest::WriteFile;

fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("svx_dst_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

}  // namespace

TEST(Dst2Pec, SmallDesignGivesExactBlock) {
  PecResult r = RunConverter(DST2PEC, BuildDst({St(10, 0), St(0, 10), St(-10, 0)}, "Square"));
  ASSERT_EQ(r.result, 3);
  EXPECT_EQ(std::string(r.image.begin(), r.image.begin() + 8), "#PEC0001");
  EXPECT_EQ(std::string(r.image.begin() + 8, r.image.begin() + 27), "LA:Square          ");
  EXPECT_EQ(r.image[8 + 19], 0x0D);
  // Centred on the origin: twice the largest distance either side.
  EXPECT_EQ(r.width(), 20u);
  EXPECT_EQ(r.height(), 20u);
  EXPECT_EQ(r.colours(), (Bytes{1}));
  // First record: the origin offset (0, largest y = 10) plus the step, trim flag; then 00 00.
  EXPECT_EQ(r.stitches(), (Bytes{0x90, 0x0A, 0x90, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x76, 0x00, 0xFF}));
  // One thumbnail follows, on the plain frame.
  ASSERT_EQ(r.image.size(), r.thumbStart() + svx::kThumbBytes);
  EXPECT_EQ(0, std::memcmp(r.image.data() + r.thumbStart(), svx::PecFrame(svx::kFramePlain), 3 * 6));
  EXPECT_EQ(ValidatePecFile(r.image.data(), r.image.size()), 0);
}

struct EdgeCase {
  const char* name;
  Bytes input;
  int result;
  uint32_t width, height, colours;
  Bytes stitches;
};

TEST(Dst2Pec, EdgeCases) {
  const EdgeCase cases[] = {
      // C3 directly before the end is no colour change.
      {"change then end", BuildDst({St(5, 0), St(5, 0), Cc()}), 3, 20, 0, 1,
       {0x90, 0x05, 0x90, 0x00, 0x00, 0x00, 0x05, 0x00, 0xFF}},
      // Three jumps of +121 become one jump record of +363 and a zero record.
      {"three jumps", BuildDst({St(2, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0), St(5, 0)}), 5, 740, 0, 1,
       {0x90, 0x02, 0x90, 0x00, 0x00, 0x00, 0xA1, 0x6B, 0xA0, 0x00, 0x00, 0x00, 0x05, 0x00, 0xFF}},
      // Headerless: the extents, not the doubled size; the pen starts at (-min x, -min y).
      {"headerless", BuildDst({St(10, 5), St(-30, 0)}, "", true), 2, 30, 5, 1,
       {0x90, 0x1E, 0x90, 0x05, 0x00, 0x00, 0x62, 0x00, 0xFF}},
      // A colour change: FE B0 02, its move (none) as a trim record and the zero record, then the
      // stitch as it is.
      {"colour change", BuildDst({St(4, 0), Cc(), St(0, 4)}), 3, 8, 8, 2,
       {0x90, 0x04, 0x90, 0x04, 0x00, 0x00, 0xFE, 0xB0, 0x02, 0x90, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x04, 0xFF}},
      // C3 as the very first record is no colour change either, only a move; 00 00 83 is skipped
      // and 00 00 03 is a stitch in place.
      {"leading change and skips", [] {
         Bytes b = BuildDst({Cc(), St(3, 0)}, "T", false, false);
         b.insert(b.end(), {0x00, 0x00, 0x83, 0x00, 0x00, 0x03, 0x00, 0x00, 0xF3});
         return b;
       }(), 4, 6, 0, 1, {0x90, 0x00, 0x90, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0xFF}},
      // A jump followed by a stitch after a change: the jump carries the trim.
      {"jump after change", BuildDst({St(1, 0), Cc(), Jp(50, 0), St(1, 0)}), 4, 104, 0, 2,
       {0x90, 0x01, 0x90, 0x00, 0x00, 0x00, 0xFE, 0xB0, 0x02, 0x90, 0x32, 0x90, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF}},
      // A jump of more than 1792 in one record: remainder first, then the extra jump record.
      {"long pending move", BuildDst({St(1, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0),
                                      Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0),
                                      Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0), Jp(121, 0),
                                      St(1, 0)}), 19, 4118, 0, 1,
       {0x90, 0x01, 0x90, 0x00, 0x00, 0x00, 0xA1, 0x09, 0xA0, 0x00, 0xA7, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF}},
      // An empty design: scale 1, nothing to draw.
      {"empty", BuildDst({}), 0, 0, 0, 1, {0xFF}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PecResult r = RunConverter(DST2PEC, c.input);
    ASSERT_EQ(r.result, c.result);
    EXPECT_EQ(r.width(), c.width);
    EXPECT_EQ(r.height(), c.height);
    EXPECT_EQ(r.colourCount(), c.colours);
    EXPECT_EQ(r.stitches(), c.stitches);
  }
}

TEST(Dst2Pec, LargerUpThanDownIsMovedDown) {
  // Reaches y = -40 and y = +10: height 80, the first record moved so no position is negative.
  PecResult r = RunConverter(DST2PEC, BuildDst({St(0, -40), St(0, 50)}));
  ASSERT_EQ(r.result, 2);
  EXPECT_EQ(r.height(), 80u);
  EXPECT_EQ(r.stitches(), (Bytes{0x90, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x32, 0xFF}));
}

TEST(Dst2Pec, RefusesRecordWithoutItsSetBits) {
  Bytes in = BuildDst({St(1, 1), St(2, 2)});
  in[512 + 3 + 2] &= 0xFC;  // second record
  uint8_t* out = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(DST2PEC(nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size())), svx::kConvInvalidInput);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(std::string(LastConversionProblem()).find("offset 515"), std::string::npos);
}

TEST(Dst2Pec, RefusesHeaderProblemsAndTooManyColours) {
  Bytes shortFile(100, ' ');
  EXPECT_EQ(RunConverter(DST2PEC, shortFile).result, -2);
  Bytes noLabel = BuildDst({St(1, 1)});
  noLabel[0] = 'X';
  EXPECT_EQ(RunConverter(DST2PEC, noLabel).result, -2);

  std::vector<DstMove> moves;
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 20; ++k) moves.push_back(St(k % 2 ? 1 : -1, 0));
    moves.push_back(Cc());
  }
  moves.push_back(St(1, 0));
  EXPECT_EQ(RunConverter(DST2PEC, BuildDst(moves)).result, svx::kConvInvalidInput);  // 257 blocks
  moves.pop_back();
  moves.pop_back();
  moves.push_back(St(1, 0));
  PecResult ok = RunConverter(DST2PEC, BuildDst(moves));  // 256 blocks
  ASSERT_GE(ok.result, 0);
  EXPECT_EQ(ok.colourCount(), 256u);
  EXPECT_EQ(ok.colours()[60], 61);
  EXPECT_EQ(ok.colours()[61], 1);  // colour i = i mod 61 + 1
}

TEST(Dst2Pec, OverflowIsRefusedAndReported) {
  // Each jump-then-stitch pair grows from 6 to 8 bytes; the buffer is the input + 512.
  std::vector<DstMove> moves;
  for (int i = 0; i < 400; ++i) moves.insert(moves.end(), {Jp(100, 0), St(-100, 0)});
  svx::ClearLastDesignMessage();
  uint8_t* out = nullptr;
  uint32_t n = 0;
  Bytes in = BuildDst(moves);
  EXPECT_EQ(DST2PEC(nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size())), svx::kConvOverflow);
  EXPECT_EQ(out, nullptr);
  const svx::DesignMessage& m = svx::LastDesignMessage();
  EXPECT_EQ(m.number, 138);
  ASSERT_EQ(m.args.size(), 4u);
  EXPECT_EQ(m.args[0], "DST2PEC");
  EXPECT_EQ(m.args[1], std::to_string(in.size() + 512));
  EXPECT_GT(std::stoul(m.args[2]), in.size() + 512);
  EXPECT_EQ(m.args[3], "(NULL)");
}

TEST(Dst2Pec, ThumbnailMarksStitchedCells) {
  // A filled band across the design: many stitches back and forth.
  std::vector<DstMove> moves;
  for (int i = 0; i < 200; ++i) moves.insert(moves.end(), {St(100, 0), St(-100, 1)});
  PecResult r = RunConverter(DST2PEC, BuildDst(moves));
  ASSERT_GT(r.result, 0);
  const uint8_t* t = r.image.data() + r.thumbStart();
  const uint8_t* frame = svx::PecFrame(svx::kFramePlain);
  EXPECT_EQ(0, std::memcmp(t, frame, 3 * 6));                // rows 0..2 untouched
  EXPECT_EQ(0, std::memcmp(t + 35 * 6, frame + 35 * 6, 3 * 6));  // rows 35..37 untouched
  int set = 0;
  for (size_t i = 0; i < svx::kThumbBytes; ++i) set += __builtin_popcount(t[i] & ~frame[i]);
  EXPECT_GT(set, 20);
}

TEST(Dst2Pec, CompanionColourFiles) {
  fs::path dir = TempDir();
  Bytes design = BuildDst({St(1, 0), Cc(), St(1, 0), Cc(), St(1, 0)});
  auto convert = [&](const fs::path& p) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    PecResult r;
    r.result = DST2PEC(nullptr, &out, &n, p.c_str(), nullptr, 0);
    if (out) r.image.assign(out, out + n), std::free(out);
    return r;
  };
  const Bytes entries = {255, 255, 0, 0, 0, 0, 0, 0, 240, 240, 240, 0};
  // A full ".rgb": nearest Brother entries (yellow 13, black 20, white 29).
  WriteFile(dir / "a.dst", design);
  WriteFile(dir / "a.rgb", entries);
  EXPECT_EQ(convert(dir / "a.dst").colours(), (Bytes{13, 20, 29}));
  // Short ".rgb": the defaults stay, and ".edr" is not consulted.
  WriteFile(dir / "b.dst", design);
  WriteFile(dir / "b.rgb", Bytes(entries.begin(), entries.begin() + 8));
  WriteFile(dir / "b.edr", entries);
  EXPECT_EQ(convert(dir / "b.dst").colours(), (Bytes{1, 2, 3}));
  // ".inf" entries start after 16 bytes; one entry short of 16 + 12 keeps the defaults.
  Bytes inf(16, 0xAA);
  inf.insert(inf.end(), entries.begin(), entries.end());
  WriteFile(dir / "c.dst", design);
  WriteFile(dir / "c.inf", inf);
  EXPECT_EQ(convert(dir / "c.dst").colours(), (Bytes{13, 20, 29}));
  inf.resize(16 + 11);
  WriteFile(dir / "d.dst", design);
  WriteFile(dir / "d.inf", inf);
  EXPECT_EQ(convert(dir / "d.dst").colours(), (Bytes{1, 2, 3}));
  // An image given in memory never looks for a companion file.
  EXPECT_EQ(RunConverter(DST2PEC, design, (dir / "a.dst").c_str()).colours(), (Bytes{1, 2, 3}));

  // Without output path or buffer, the file beside the input gets the extension "pec".
  EXPECT_EQ(DST2PEC(nullptr, nullptr, nullptr, (dir / "a.dst").c_str(), nullptr, 0), 5);
  Bytes written = ReadFile(dir / "a.pec");
  EXPECT_EQ(written, convert(dir / "a.dst").image);
  fs::remove_all(dir);
}

TEST(Dst2Pec, HeaderZerosBecomeSpaces) {
  Bytes in = BuildDst({St(1, 0)}, "Ab");
  in[6] = 0x00;  // inside the label
  PecResult r = RunConverter(DST2PEC, in);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.label(), "Ab              ");
}
