// The Viking bank plan and image layout: which bank each row goes to, the bytes at their named
// offsets, and the room a card has.
#include <gtest/gtest.h>

#include <numeric>

#include "cards/card_designs.h"
#include "support/viking_images.h"

using namespace svx::cards;
using vikingimages::Bytes;
using vikingimages::Huc;
using vikingimages::Image;

namespace {

std::vector<size_t> Sizes(const VikingPlan& p) { return {p.rows[0].size(), p.rows[1].size(), p.rows[2].size()}; }

VikingPlanInput Singles(size_t n, size_t first = 0) {
  VikingPlanInput in;
  in.singles.resize(n);
  std::iota(in.singles.begin(), in.singles.end(), first);
  return in;
}

VikingMultiFile Multi(const std::vector<uint32_t>& classes, size_t first = 1000) {
  VikingMultiFile f;
  f.classes = classes;
  for (size_t i = 0; i < classes.size(); ++i) f.designs.push_back(first + i);
  return f;
}

}  // namespace

TEST(VikingPlan, BanksAndRefusals) {
  const struct {
    const char* name;
    VikingPlanInput in;
    int message;
    uint32_t banks;
    std::vector<size_t> sizes;
  } cases[] = {
      {"one design", Singles(1), 0, 1, {1, 0, 0}},
      {"35 fill one bank", Singles(35), 0, 1, {35, 0, 0}},
      {"36 take three banks", Singles(36), 0, 3, {34, 2, 0}},
      {"102 fill all three", Singles(102), 0, 3, {34, 34, 34}},
      {"103 are too many", Singles(103), kMsgTooManyDesigns, 1, {0, 0, 0}},
      {"no designs", Singles(0), kMsgNoDesigns, 1, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VikingPlan plan;
    EXPECT_EQ(PlanVikingBanks(c.in, &plan), c.message);
    if (c.message) continue;
    EXPECT_EQ(plan.banks, c.banks);
    EXPECT_EQ(Sizes(plan), c.sizes);
  }
}

// Classes 1, 1, 3: bank 1 takes two designs, bank 3 one, and placeholders keep the banks within
// one row of each other while placing and equal after the file.
TEST(VikingPlan, MultiDesignFileByHoopClass) {
  VikingPlanInput in;
  in.multi = {Multi({1, 1, 3})};
  in.threeBanks = true;
  in.singles = {7};
  VikingPlan plan;
  ASSERT_EQ(PlanVikingBanks(in, &plan), 0);
  ASSERT_EQ(plan.banks, 3u);
  EXPECT_EQ(Sizes(plan), (std::vector<size_t>{3, 2, 2}));
  EXPECT_EQ(plan.rows[0][0].design, 1000u);
  EXPECT_EQ(plan.rows[0][1].design, 1001u);
  EXPECT_EQ(plan.rows[0][2].design, 7u);  // the single design after the file
  EXPECT_EQ(plan.rows[1][0].design, kVikingPlaceholder);
  EXPECT_EQ(plan.rows[1][1].design, kVikingPlaceholder);
  EXPECT_EQ(plan.rows[2][0].design, kVikingPlaceholder);
  EXPECT_EQ(plan.rows[2][1].design, 1002u);
}

TEST(VikingPlan, RefusalsWhenBanksRunOut) {
  const std::vector<uint32_t> ones(34, 1);
  const struct {
    const char* name;
    std::vector<VikingMultiFile> multi;
    size_t singles;
    int message;
    size_t failedFile;
  } cases[] = {
      {"no hoop class", {Multi({1, 2}), Multi({1, 0}, 2000)}, 0, kVikingMsgNoHoopClass, 1},
      {"a bank passes 34 rows", {Multi(std::vector<uint32_t>(35, 2))}, 0, kVikingMsgBankFull, 0},
      // Placeholders fill the other banks to 34: no bank is left for a single design, and
      // no fourth bank is made up for it.
      {"no bank for a single", {Multi(ones)}, 1, kVikingMsgNoBank, 0},
      {"full banks and no singles", {Multi(ones)}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VikingPlanInput in = Singles(c.singles);
    in.multi = c.multi;
    in.threeBanks = true;
    VikingPlan plan;
    EXPECT_EQ(PlanVikingBanks(in, &plan), c.message);
    if (c.message == kVikingMsgNoHoopClass || c.message == kVikingMsgBankFull) {
      EXPECT_EQ(plan.failedFile, c.failedFile);
    }
  }
}

TEST(VikingPlan, HoopClassFromTheThumbnail) {
  const struct {
    const char* pattern;
    uint8_t part;
    uint32_t hoopClass;
  } cases[] = {
      {"::::*******:", ' ', 1}, {":***::::***:", ' ', 2}, {":*******::::", 0, 3},
      {"::::::::::::", 1, 2},   {"::::::::::::", ' ', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Bytes thumb(228, 0);
    // Only the low six bits count: set the high ones to show it.
    for (size_t i = 0; i < 12; ++i) thumb[66 + 3 * i] = uint8_t(c.pattern[i] | 0xC0);
    EXPECT_EQ(VikingHoopClass(svx::ByteView{thumb.data(), thumb.size()}, c.part), c.hoopClass);
  }
}

TEST(VikingLayout, OneBankOf35) {
  std::vector<Bytes> bank;
  for (int i = 0; i < 35; ++i) bank.push_back(Huc("D" + std::to_string(i), 1, 2));  // 29 + 7 + 4 = 40 bytes
  bank[4] = Bytes();  // a placeholder in slot 5
  const Bytes img = Image({bank});
  ASSERT_EQ(img.size(), 113u + 35 * 40 + 12);
  const uint8_t head[] = {0xC8, 0x80, 0, 0, 0, '#'};
  EXPECT_TRUE(std::equal(head, head + 6, img.begin()));
  for (size_t f = 6; f <= 40; ++f) EXPECT_EQ(img[f], 1) << f;
  EXPECT_EQ(img[41], 0x00);
  EXPECT_EQ(img[42], 0x48);
  for (size_t j = 0; j < 34; ++j) EXPECT_EQ(img[43 + 2 * j] << 8 | img[44 + 2 * j], 40) << j;
  EXPECT_EQ(img[43 + 68] | img[44 + 68], 0);  // the last design's entry is set back to 0
  EXPECT_TRUE(std::equal(bank[0].begin(), bank[0].end(), img.begin() + 113));
  EXPECT_EQ(std::string(img.begin() + 113 + 4 * 40 + 3, img.begin() + 113 + 4 * 40 + 6), "105");
  const size_t end = img.size() - 12;
  EXPECT_TRUE(std::all_of(img.begin() + long(end), img.end() - 1, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(img.back(), 0xFF);
}

TEST(VikingLayout, ThreeBanks) {
  std::vector<Bytes> one(34, Huc("A", 1, 2)), two = {Bytes(), Bytes(), Bytes(), Bytes(), Bytes(), Huc("B", 2, 10)};
  const Bytes img = Image({one, two, {}});
  ASSERT_FALSE(img.empty());
  for (size_t at : {40u, 75u, 110u}) EXPECT_EQ(img[at], 3) << at;
  for (size_t f = 6; f < 40; ++f) EXPECT_EQ(img[f], 1) << f;
  for (size_t f = 41; f < 47; ++f) EXPECT_EQ(img[f], 1) << f;
  EXPECT_EQ(img[47], 0);
  EXPECT_EQ(img[111] << 8 | img[112], 0xCE);
  EXPECT_EQ(img[113] << 8 | img[114], 40);
  EXPECT_EQ(img[113 + 68 + 8] << 8 | img[113 + 68 + 9], 40);  // bank 2, slot 5: a placeholder
  EXPECT_EQ(img[113 + 68 + 10] << 8 | img[113 + 68 + 11], 0);   // the last design
  const size_t slot5 = 317 + 34 * 40 + 4 * 40;
  EXPECT_EQ(std::string(img.begin() + long(slot5) + 3, img.begin() + long(slot5) + 6), "205");
  EXPECT_EQ(img.size(), 317 + 39 * 40 + Huc("B", 2, 10).size() + 12);
}

// The 12 closing bytes count: an exact fit ends at the limit, one byte more is refused.
TEST(VikingLayout, RoomOfTheCard) {
  const uint32_t limit = 4096;
  const struct {
    const char* name;
    size_t units;
    uint32_t imageSize;
    int message;
  } cases[] = {
      {"exact fit", (limit - 113 - 12 - 43) / 2, limit, 0},
      {"one unit over", (limit - 113 - 12 - 43) / 2 + 1, limit, kMsgCardFull},
      {"past 16 bits", 32747, 0x20000, kMsgCardFull},
      {"the limit is 512 KB on a larger image", 30000, 0x100000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes design = Huc("BIG", 2, uint32_t(c.units));  // 43 + 2 units bytes
    svx::cards::VikingRows rows = {{&design}};
    Bytes image(c.imageSize, 0);
    VikingLayoutResult out;
    EXPECT_EQ(LayoutVikingImage(rows, c.imageSize, svx::ByteSpan{image.data(), image.size()}, &out), c.message);
    if (c.message == 0) {
      EXPECT_EQ(out.stitches, c.units);
    }
    if (c.name[0] == 'e') {
      EXPECT_EQ(out.cardSize, limit);
    }
  }
  // Seventeen designs of 30,000 units pass 512 KB on a 1 MB image.
  const Bytes design = Huc("BIG", 2, 30000);
  svx::cards::VikingRows rows = {std::vector<const Bytes*>(17, &design)};
  Bytes image(0x100000, 0);
  VikingLayoutResult out;
  EXPECT_EQ(LayoutVikingImage(rows, 0x100000, svx::ByteSpan{image.data(), image.size()}, &out), kMsgCardFull);
  EXPECT_EQ(out.failedRow, 8u);
}
