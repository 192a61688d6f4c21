// The live-buffer table.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cards/live_buffers.h"


// Register hands out a positive token for each non-null buffer, and LiveBufferCount counts the
// buffers that are registered. Lookup gives back the pointer and its size, or null and size 0 once
// the token is gone.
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
  // Drop forgets the token but leaves the buffer allocated, which is why a is freed by hand at the
  // end. Release also frees the buffer. Both return 1 the first time and 0 on a token already
  // gone.
  EXPECT_EQ(LiveBufferDrop(ta), 1);
  EXPECT_EQ(LiveBufferLookup(ta, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(LiveBufferDrop(ta), 0);
  EXPECT_EQ(LiveBufferRelease(tb), 1);  // frees b
  EXPECT_EQ(LiveBufferRelease(tb), 0);
  // Zero, a negative value, a token never issued and the pointer's own bits are not tokens, so
  // each lookup gives null.
  for (int32_t stale : {0, -1, 12345, int32_t(reinterpret_cast<uintptr_t>(a) & 0x7FFFFFFF)})
    EXPECT_EQ(LiveBufferLookup(stale, nullptr), nullptr);
  EXPECT_EQ(LiveBufferRegister(nullptr, 4), 0);
  EXPECT_EQ(LiveBufferCount(), before);
  std::free(a);
}
