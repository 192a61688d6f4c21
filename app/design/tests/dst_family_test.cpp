// TAP, DSZ, DSB and the Barudan family into PEC: each member gives the PEC image that the DST
// converter gives for the same moves, with its own label, start and colour rules.
#include <gtest/gtest.h>

#include <cstring>

#include "design/converters.h"
#include "design/tests/converter_test_util.h"
#include "support/dst_builder.h"
#include "design/thread_colours.h"

using namespace svxtest;

namespace {

const std::vector<DstMove> kMoves = {St(10, 5), Jp(60, -20), St(-3, 7), Cc(), St(20, 20), St(-40, -10), Jp(5, 5),
                                     St(1, 1)};

void ExpectSameDesign(const PecResult& got, const PecResult& want) {
  ASSERT_GE(got.result, 0);
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.width(), want.width());
  EXPECT_EQ(got.height(), want.height());
  EXPECT_EQ(got.colours(), want.colours());
  EXPECT_EQ(got.stitches(), want.stitches());
  // The thumbnail is drawn from the same positions.
  EXPECT_EQ(0, std::memcmp(got.image.data() + got.thumbStart(), want.image.data() + want.thumbStart(), 228));
}

Bytes Prefix(size_t n, const char* text = "", size_t at = 0) {
  Bytes b(n, 0x20);
  std::memcpy(b.data() + at, text, std::strlen(text));
  return b;
}

}  // namespace

TEST(DstFamily, MembersMatchDst) {
  const PecResult dst = RunConverter(DST2PEC, BuildDst(kMoves, "Fam"));
  const PecResult headless = RunConverter(DST2PEC, BuildDst(kMoves, "", true));
  ASSERT_EQ(dst.colours(), (Bytes{1, 2}));
  {
    SCOPED_TRACE("DSZ");
    PecResult r = RunConverter(dsz2PEC, BuildDsz(kMoves, "Fam"));
    ExpectSameDesign(r, dst);
    EXPECT_EQ(r.label(), dst.label());
  }
  {
    SCOPED_TRACE("DSB");
    ExpectSameDesign(RunConverter(DSB2PEC, BuildDsb(kMoves, "Fam")), dst);
  }
  {
    SCOPED_TRACE("TAP");
    PecResult r = RunConverter(tap2PEC, BuildTap(kMoves));
    ExpectSameDesign(r, headless);
    EXPECT_EQ(r.label(), "Happy           ");
  }
  struct { const char* name; Bytes prefix; } barudan[] = {
      {"DAT", {}},
      {"FMC", Prefix(126, "FMC 01", 32)},
      {"FDR", Bytes(256, '0')},
  };
  for (auto& f : barudan) {
    SCOPED_TRACE(f.name);
    PecResult r = RunConverter(Bar2PEC, BuildBarudan(f.prefix, kMoves));
    ExpectSameDesign(r, headless);
    EXPECT_EQ(r.label(), "Barudan         ");
  }
}

namespace {

struct PsfEntry {
  uint32_t record;
  int colour;  // Brother palette index whose RGB the entry holds
};

// "V9.00", the colour table, spaces up to gap bytes, then the E1 00 00 record and the moves.
Bytes BuildPsf(const std::vector<PsfEntry>& table, const std::vector<DstMove>& moves, size_t gap = 0) {
  Bytes b(18, 0);
  std::memcpy(b.data(), "V9.00", 5);
  b[16] = uint8_t(table.size());
  for (const PsfEntry& e : table) {
    Bytes entry(16, 0);
    for (int k = 0; k < 4; ++k) entry[k] = uint8_t(e.record >> (8 * k));
    const svx::Rgb rgb = svx::BrotherRgb(e.colour);
    entry[4] = rgb.r, entry[5] = rgb.g, entry[6] = rgb.b;
    b.insert(b.end(), entry.begin(), entry.end());
  }
  b.resize(b.size() + gap, ' ');
  b.insert(b.end(), {0xE1, 0x00, 0x00});
  return BuildBarudan(b, moves);
}

}  // namespace

// PSF keeps its colour blocks in the table ahead of the records: the same design as a DAT file
// whose records hold the change, in the table's colours. Its first record E1 00 00 is a zero
// jump that is read and counted.
TEST(DstFamily, PsfColourChangesComeFromItsTable) {
  std::vector<DstMove> plain = kMoves;
  plain.erase(plain.begin() + 3);  // the change goes into the table, before record 4
  const PecResult dat = RunConverter(Bar2PEC, BuildBarudan({0xE1, 0x00, 0x00}, kMoves));
  struct Case {
    const char* name;
    Bytes psf;
    Bytes colours;
  } cases[] = {
      {"two blocks", BuildPsf({{0, 5}, {4, 20}}, plain), {5, 20}},
      // An entry out of record order is dropped; an entry whose bytes read E1 00 00 is not
      // taken for the first record.
      {"out of order", BuildPsf({{0, 5}, {4, 20}, {2, 9}}, plain), {5, 20}},
      {"E1 in the table", BuildPsf({{0, 5}, {4, 20}, {0xE1, 30}}, plain, 40), {5, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PecResult r = RunConverter(Bar2PEC, c.psf);
    ASSERT_EQ(r.result, dat.result - 1);
    EXPECT_EQ(r.stitches(), dat.stitches());
    EXPECT_EQ(r.colours(), c.colours);
    EXPECT_EQ(r.label(), "Barudan         ");
  }
  // A change code in a PSF record only moves; without a table the design is one block.
  const PecResult noTable = RunConverter(Bar2PEC, BuildPsf({}, kMoves));
  ASSERT_GE(noTable.result, 0);
  EXPECT_EQ(noTable.colours(), (Bytes{1}));
}

TEST(DstFamily, ChangeRulesOfTheMembers) {
  // TAP counts a colour change only away from (0, 0); DST counts it anywhere.
  const std::vector<DstMove> back = {St(5, 0), St(-5, 0), Cc(), St(1, 0)};
  EXPECT_EQ(RunConverter(tap2PEC, BuildTap(back)).colourCount(), 1u);
  EXPECT_EQ(RunConverter(DST2PEC, BuildDst(back)).colourCount(), 2u);
  EXPECT_EQ(RunConverter(dsz2PEC, BuildDsz(back)).colourCount(), 1u);
  EXPECT_EQ(RunConverter(DSB2PEC, BuildDsb(back)).colourCount(), 1u);

  // Barudan: a change takes a following record whose function bits 3-4 are 01 with it; stop
  // records are skipped but counted.
  Bytes b = {0xC0, 0x00, 0x04,   // stitch (4, 0)
             0x8A, 0x00, 0x00,   // change (needle 2)
             0xC8, 0x05, 0x05,   // taken with the change: move (5, 5)
             0xE7, 0x00, 0x00,   // stop
             0xC0, 0x00, 0x03,   // stitch (3, 0)
             0xF8, 0x00, 0x00};
  PecResult r = RunConverter(Bar2PEC, b);
  PecResult want = RunConverter(DST2PEC, BuildDst({St(4, 0), Cc(), Jp(5, 5), St(3, 0)}, "", true));
  EXPECT_EQ(r.result, 5);
  EXPECT_EQ(r.stitches(), want.stitches());
  EXPECT_EQ(r.colourCount(), 2u);
}

TEST(DstFamily, USeriesNeedlesBecomeColours) {
  const std::vector<DstMove> moves = {St(5, 0), Cc(), St(0, 5), Cc(), St(5, 5)};
  PecResult r = RunConverter(Uxx2PEC, BuildBarudan(Bytes(256, '0'), moves, 5));
  ASSERT_GE(r.result, 0);
  EXPECT_EQ(r.colours(), (Bytes{1, 5, 5}));
  EXPECT_EQ(r.stitches(), RunConverter(DST2PEC, BuildDst(moves, "", true)).stitches());
}

TEST(DstFamily, RecordsOutsideTheFileAreRefused) {
  EXPECT_EQ(RunConverter(Bar2PEC, Bytes(200, '0')).result, svx::kConvInvalidInput);  // FDR shorter than 256
  EXPECT_EQ(RunConverter(Bar2PEC, Prefix(1400, "V9.00")).result, svx::kConvInvalidInput);  // PSF without E1 00 00
  EXPECT_EQ(RunConverter(dsz2PEC, Bytes(300, ' ')).result, -2);
  // Walks without an end marker stop at the end of the data; a cut record is ignored.
  Bytes noEnd = BuildDsz({St(3, 3), St(4, 4)});
  noEnd.resize(noEnd.size() - 2);
  EXPECT_EQ(RunConverter(dsz2PEC, noEnd).result, 2);
}
