// The chip type table: every chip that identification can name has a row, and the rows agree
// with what writing and reading do with them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <strings.h>

#include "cards/chip_types.h"
#include "link/chip_table.h"

using namespace svx::link;

using namespace svx::cards;

TEST(ChipTypes, EveryIdentifiedChipHasARow) {
  for (int list = 0; list < kChipListCount; ++list) {
    int count = 0;
    const ChipRow* rows = ChipRows(list, &count);
    for (int i = 0; i < count; ++i) EXPECT_NE(FindChipType(rows[i].type), nullptr) << rows[i].name;
  }
  for (const char* sizeClass : {"512 K", "256 K", "128 K"}) EXPECT_NE(FindChipType(sizeClass), nullptr);
  EXPECT_EQ(FindChipType("unknown"), nullptr);
  EXPECT_EQ(ReadBytes(ChipTypeOrOther("unknown")), 0x100000u);
}

TEST(ChipTypes, RowsAgreeWithWritingAndReading) {
  constexpr uint32_t kRegion = 0x10000, kMirrorAt = 0x80000;
  const auto chips = ChipTypes();
  for (size_t i = 0; i < chips.size(); ++i) {
    const ChipType& c = chips[i];
    SCOPED_TRACE(c.name);
    for (size_t j = i + 1; j < chips.size(); ++j) EXPECT_NE(strcasecmp(c.name, chips[j].name), 0);
    EXPECT_EQ(c.capacity % kRegion, 0u);
    // Writing starts above a mask area, and reading skips exactly that area when the mask is there.
    EXPECT_EQ(c.firstRegion * kRegion, c.mask ? kMaskBytes : 0u);
    uint32_t first = 0, last = 0;
    ReadRegionRange(c, true, &first, &last);
    EXPECT_EQ(first, c.firstRegion);
    EXPECT_EQ((last + 1) * kRegion, ReadBytes(c));
    EXPECT_LE(c.dumpLimit, ReadBytes(c));
    // A mirrored copy at 0x080000 must fit on the chip.
    if (c.write.mirror) {
      EXPECT_GE(c.capacity, 2 * kMirrorAt);
    }
    if (c.write.plain) {
      EXPECT_NE(c.compiler, nullptr);
    }
    if (c.sized) {
      ASSERT_NE(c.compiler, nullptr);
      EXPECT_NE(dlsym(RTLD_DEFAULT, c.compiler + 1), nullptr) << c.compiler;
      EXPECT_EQ(CompiledImageBytes(c.name, c.compiler, 1), c.imageBytes);
    }
  }
}
