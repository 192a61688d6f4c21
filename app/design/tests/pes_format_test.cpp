/*
 * Checks the PES readers on files made by the test builder for every known version. It covers the
 * design count and what validation returns, each rejected header with its error code, the hoop
 * size and multi-position result, and where the sewing-area field lies.
 */
#include "design/pes_format.h"

#include <gtest/gtest.h>

#include "support/pes_builder.h"
#include "design/design_errors.h"
#include "design/design_types.h"

using namespace svx;
using namespace svxtest;

namespace {

ByteView view(const Bytes& b) { return ByteView{b.data(), b.size()}; }

const char* const kVersions[] = {"0001", "0020", "0025", "0030", "0040", "0050", "0055", "0056", "0060"};

TEST(PesValidate, DesignCountByVersion) {
  for (const char* v : kVersions) {
    PesLayout s;
    s.version = v;
    s.hoopIndicator = 5;  // byte 12 of "0001" and "0020" holds no count
    Bytes f = BuildPesFile(s, {SquareDesign(), SquareDesign(), SquareDesign()});
    // Where the version has a count, validation returns the count less one, 2 for three designs;
    // otherwise it returns 0 and only one design is counted.
    bool counted = PesVersionHasDesignCount(std::stoi(v));
    EXPECT_EQ(ValidatePesFile(f.data(), f.size()), counted ? 2 : 0) << v;
    EXPECT_EQ(PesDesignCount(view(f)), counted ? 3u : 1u) << v;
  }
}

TEST(PesValidate, Failures) {
  PesLayout s;
  s.version = "0030";
  Bytes good = BuildPesFile(s, {SquareDesign()});
  Bytes lower = good;
  std::memcpy(lower.data(), "#pes", 4);
  // A lower-case signature is still accepted.
  EXPECT_EQ(ValidatePesFile(lower.data(), lower.size()), 0);
  Bytes highBits = good;
  highBits[10] |= 0xC0;  // only the low 22 bits of the PEC offset count
  EXPECT_EQ(ValidatePesFile(highBits.data(), highBits.size()), 0);

  uint32_t pec = PesPecOffset(view(good));
  // Byte 3 lies in the signature and byte 9 in the PEC offset at bytes 8 to 11. pec + 1 falls in
  // the PEC block's label, and pec + 516 in its thumbnail offset.
  Bytes notPes = good; notPes[3] = 'C';
  Bytes farPec = good; farPec[9] = 0x20;
  Bytes noLabel = good; noLabel[pec + 1] = 'B';
  Bytes farThumb = good; farThumb[pec + 514 + 2] = 0x10;
  struct Case { Bytes bytes; uint32_t error; };
  // A 12-byte file is too short for the header, and one ending at pec + 514 has no room for the
  // thumbnail offset.
  const Case cases[] = {
      {Bytes(good.begin(), good.begin() + 12), kErrShortHeader},
      {notPes, kErrNotPes},
      {farPec, kErrOffsetBeyondEnd},
      {noLabel, kErrNoLabel},
      {Bytes(good.begin(), good.begin() + pec + 514), kErrShortHeader},
      {farThumb, kErrOffsetBeyondEnd},
  };
  for (const Case& c : cases) {
    // Clearing the error first keeps an earlier case's code from passing this one.
    DesignSetLastError(0);
    EXPECT_EQ(ValidatePesFile(c.bytes.data(), c.bytes.size()), -1);
    EXPECT_EQ(DesignGetLastError(), c.error);
  }
}

TEST(PesHoop, EveryVersion) {
  // multi is what GetPesHoopInfo returns: 1 for a hoop with several positions or for more than one
  // design, and 0 in the single-design, single-position cases listed.
  struct Case { const char* version; uint32_t w, h, rotated, indicator; int designs; uint32_t wantW, wantH; int multi; };
  // In "0001" only the indicator picks the hoop: 0 gives 100 × 100 and 1 gives 130 × 180. A
  // rotated flag swaps width and height before the hoop is matched.
  const Case cases[] = {
      {"0001", 0, 0, 0, 0, 1, 100, 100, 0},
      {"0001", 0, 0, 0, 1, 1, 130, 180, 0},
      {"0020", 130, 180, 0, 0, 1, 130, 180, 0},
      {"0020", 172, 100, 1, 0, 1, 100, 172, 1},  // rotated: swapped, then a multi-position hoop
      {"0025", 130, 180, 0, 0, 2, 130, 180, 1},  // two designs
      {"0030", 100, 172, 0, 0, 1, 100, 172, 1},
      {"0040", 130, 300, 0, 0, 1, 130, 300, 1},
      {"0050", 180, 130, 1, 0, 1, 130, 180, 0},
      {"0055", 100, 100, 0, 0, 1, 100, 100, 0},
      {"0056", 130, 180, 0, 0, 1, 130, 180, 0},
      {"0060", 130, 300, 0, 0, 1, 130, 300, 1},
  };
  for (const Case& c : cases) {
    PesLayout s;
    s.version = c.version;
    s.hoopWidth = c.w;
    s.hoopHeight = c.h;
    s.rotated = c.rotated;
    s.hoopIndicator = c.indicator;
    std::vector<PecDesign> designs(size_t(c.designs), SquareDesign());
    Bytes f = BuildPesFile(s, designs);
    // Starting both sizes at 1 shows that they are written, even when the result is 0.
    uint32_t w = 1, h = 1;
    EXPECT_EQ(GetPesHoopInfo(f.data(), f.size(), &w, &h), c.multi) << c.version;
    EXPECT_EQ(w, c.wantW) << c.version;
    EXPECT_EQ(h, c.wantH) << c.version;
  }
  // Strings running past the data leave the hoop unknown.
  PesLayout s;
  s.version = "0060";
  Bytes f = BuildPesFile(s, {SquareDesign()});
  f[16] = 0xFF;
  uint32_t w = 1, h = 1;
  EXPECT_EQ(GetPesHoopInfo(f.data(), 40, &w, &h), 0);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
}

TEST(PesHeader, SewingAreaField) {
  for (const char* v : kVersions) {
    PesLayout s;
    s.version = v;
    s.sewingArea = 0x4242;
    // The strings differ in length and one is empty; the field must still be found for every
    // version.
    s.strings = {"a", "", "abc", "x", "yy", "zzz", "q"};
    Bytes f = BuildPesFile(s, {SquareDesign()});
    size_t at = PesSewingAreaOffset(view(f));
    ASSERT_NE(at, 0u) << v;
    EXPECT_EQ(f[at], 0x42) << v;
    EXPECT_EQ(f[at + 1], 0x42) << v;
  }
  Bytes unknown = BuildPesFile(PesLayout{}, {SquareDesign()});
  // An unknown version gives offset 0, a value the loop above shows no known version returns.
  std::memcpy(unknown.data() + 4, "0070", 4);
  EXPECT_EQ(PesSewingAreaOffset(view(unknown)), 0u);
}

}  // namespace
