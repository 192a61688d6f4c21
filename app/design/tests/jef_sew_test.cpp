// The Janome colour lists that replace the PEC colour list of converted JEF and SEW designs.
#include <gtest/gtest.h>

#include "design/converters.h"
#include "design/tests/converter_test_util.h"
#include "support/dst_builder.h"

using namespace svxtest;

TEST(JanomeColours, ReplaceTheEntriesBothListsHold) {
  PecResult pec = RunConverter(DST2PEC, BuildDst({St(1, 0), Cc(), St(1, 0), Cc(), St(1, 0)}));
  ASSERT_EQ(pec.colours(), (Bytes{1, 2, 3}));
  // JEF: u32 count at 24, u32 colour numbers from 116.
  Bytes jef(124, 0);
  jef[24] = 2;
  jef[116] = 1;
  jef[120] = 5;
  Bytes img = pec.image;
  EXPECT_EQ(ApplyJanomeColourList(img.data(), img.size(), jef.data(), jef.size(), 1), 2);
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + 57, img.begin() + 60), (Bytes{20, 44, 3}));
  // SEW: u16 count at 0, u16 numbers from 2; a count beyond the file uses what is there.
  Bytes sew = {9, 0, 2, 0, 3, 0};
  img = pec.image;
  EXPECT_EQ(ApplyJanomeColourList(img.data(), img.size(), sew.data(), sew.size(), 0), 2);
  EXPECT_EQ(std::vector<uint8_t>(img.begin() + 57, img.begin() + 60), (Bytes{29, 13, 3}));
  // A JEF count far beyond the file reads nothing outside it.
  jef[24] = 0xFF, jef[25] = 0xFF;
  img = pec.image;
  EXPECT_EQ(ApplyJanomeColourList(img.data(), img.size(), jef.data(), jef.size(), 1), 2);
}
