// The live-buffer table and the card family table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cards/card_families.h"
#include "cards/live_buffers.h"

using namespace svx::cards;

TEST(LiveBuffers, TokensNameBuffersUntilDropped) {
  const uint32_t before = LiveBufferCount();
  void* a = std::malloc(16);
  void* b = std::malloc(32);
  const int32_t ta = LiveBufferRegister(a, 16), tb = LiveBufferRegister(b, 32);
  ASSERT_GT(ta, 0);
  ASSERT_GT(tb, 0);
  EXPECT_NE(ta, tb);
  uint32_t size = 0;
  EXPECT_EQ(LiveBufferLookup(ta, &size), a);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(LiveBufferCount(), before + 2);
  EXPECT_EQ(LiveBufferDrop(ta), 1);
  EXPECT_EQ(LiveBufferLookup(ta, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LiveBufferDrop(ta), 0);
  EXPECT_EQ(LiveBufferRelease(tb), 1);  // frees b
  EXPECT_EQ(LiveBufferRelease(tb), 0);
  for (int32_t stale : {0, -1, 12345, int32_t(reinterpret_cast<uintptr_t>(a) & 0x7FFFFFFF)})
    EXPECT_EQ(LiveBufferLookup(stale, nullptr), nullptr);
  EXPECT_EQ(LiveBufferRegister(nullptr, 4), 0);
  EXPECT_EQ(LiveBufferCount(), before);
  std::free(a);
}

TEST(CardFamilies, TableKeyedByMake) {
  struct { int32_t make; const char* compiler; bool built; } cases[] = {
      {0, "=Brother29F040", true},      {1, "=Viking29F040", false},  {2, "=Pfaff7570_29F040", false},
      {3, "=Artista29F040", false},     {4, "=Janome9000_29F040", false}, {5, "=Janome8000", false},
      {6, "=XL100_29F040", false},      {7, "=XL1000_29F040", false}, {8, "=Pfaff2140_29F040", false},
      {9, "=Happy29F040", false},       {10, "=Brother29F040", true}, {-3, "=Brother29F040", true}};
  for (auto c : cases) {
    const CardFamily* f = FindCardFamily(c.make);
    EXPECT_STREQ(f->compiler, c.compiler) << c.make;
    EXPECT_EQ(f->compilerBuilt, c.built) << c.make;
  }
  EXPECT_EQ(FindCardFamilyByName("janome 9000")->make, 4);
  EXPECT_EQ(FindCardFamilyByName("BROTHER")->make, 0);
  EXPECT_EQ(FindCardFamilyByName("nothing"), nullptr);
  const uint8_t pad[400] = {};
  std::vector<uint8_t> image(pad, pad + 400);
  EXPECT_EQ(RecogniseBrother(svx::ByteView{image.data(), image.size()}), -1);
  std::memcpy(image.data() + 368, "Brother_Sewing", 14);
  EXPECT_EQ(RecogniseBrother(svx::ByteView{image.data(), image.size()}), 0);
  EXPECT_EQ(RecogniseBrother(svx::ByteView{image.data(), 380}), -1);  // cut short: not read past
}
