// The byte vocabulary: checked reads at the edges, the cursor that reads through and is checked
// once, and the bounded writer with its counting pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plat/bytes.h"

namespace {

using svx::ByteReader;
using svx::ByteSpan;
using svx::ByteView;
using svx::ByteWriter;

// Every byte differs, so a read taken in the wrong byte order or at the wrong offset gives a
// different number; the view over them is 8 bytes long.
const uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
const ByteView kView{kBytes, sizeof kBytes};

TEST(ByteView, ReadsAtNamedOffsetsAndGivesZeroOutside) {
  // Each reader is wrapped in a lambda that widens to int64_t, so signed and unsigned reads share
  // one table; a read whose bytes do not all lie inside the view gives 0, as u16le at 7 needs
  // bytes 7 and 8.
  struct Case {
    const char* what;
    int64_t (*read)(size_t);
    size_t off;
    int64_t want;
  } cases[] = {
      {"u8 last", [](size_t o) -> int64_t { return kView.u8(o); }, 7, 0xF0},
      {"u8 past", [](size_t o) -> int64_t { return kView.u8(o); }, 8, 0},
      {"s8", [](size_t o) -> int64_t { return kView.s8(o); }, 7, -16},
      {"u16le", [](size_t o) -> int64_t { return kView.u16le(o); }, 6, 0xF0DE},
      {"u16be", [](size_t o) -> int64_t { return kView.u16be(o); }, 6, 0xDEF0},
      {"u16 half outside", [](size_t o) -> int64_t { return kView.u16le(o); }, 7, 0},
      {"s16le", [](size_t o) -> int64_t { return kView.s16le(o); }, 6, int16_t(0xF0DE)},
      {"s16be", [](size_t o) -> int64_t { return kView.s16be(o); }, 4, int16_t(0x9ABC)},
      {"s16be positive", [](size_t o) -> int64_t { return kView.s16be(o); }, 0, 0x1234},
      {"u24le", [](size_t o) -> int64_t { return kView.u24le(o); }, 5, 0xF0DEBC},
      {"u32le", [](size_t o) -> int64_t { return kView.u32le(o); }, 0, 0x78563412},
      {"u32be", [](size_t o) -> int64_t { return kView.u32be(o); }, 4, 0x9ABCDEF0},
      {"u32be one past", [](size_t o) -> int64_t { return kView.u32be(o); }, 5, 0},
      {"s32le", [](size_t o) -> int64_t { return kView.s32le(o); }, 4, int32_t(0xF0DEBC9A)},
      {"s32be", [](size_t o) -> int64_t { return kView.s32be(o); }, 4, int32_t(0x9ABCDEF0)},
      {"offset that wraps", [](size_t o) -> int64_t { return kView.u32le(o); }, SIZE_MAX - 1, 0},
  };
  // The wrapping case reads 4 bytes at SIZE_MAX - 1, where offset plus length overflows size_t,
  // and still gets 0. The s8 case takes 0xF0, which is 240 unsigned and -16 signed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(c.off), c.want);
  }
}

// Checked reads return whether the bytes lay inside and write the output only then, so v keeps 7
// after both failures.
TEST(ByteView, CheckedReadsLeaveTheOutputUntouchedOutside) {
  uint32_t v = 7;
  EXPECT_TRUE(kView.u32be(4, &v));
  EXPECT_EQ(v, 0x9ABCDEF0u);
  v = 7;
  EXPECT_FALSE(kView.u32be(5, &v));
  EXPECT_FALSE(kView.u16le(SIZE_MAX, &v));
  EXPECT_EQ(v, 7u);
  // A run of 9 bytes cannot fit in 8, so all fails before comparing anything. equals fails at 6
  // because its third byte would lie at 8.
  EXPECT_TRUE(kView.all(1, 0, 0));  // nothing to compare
  EXPECT_FALSE(kView.all(0, 9, 0x12));
  const ByteView first{kBytes, 1}, label{reinterpret_cast<const uint8_t*>("LA:x"), 4};
  EXPECT_TRUE(first.all(0, 1, 0x12));
  EXPECT_FALSE(kView.equals(6, "\xDE\xF0\x00", 3));
  EXPECT_TRUE(label.equalsNoCase(0, "la:X", 4));
}

// The reader advances as it goes: u16be takes 12 34, then s32le takes 56 78 9A BC as 0xBC9A7856
// read as signed. A failed read clears ok, after which atEnd reports true.
TEST(ByteReader, ReadsThroughAndIsCheckedOnce) {
  ByteReader r{kBytes, sizeof kBytes};
  EXPECT_EQ(r.u16be(), 0x1234u);
  EXPECT_EQ(r.s32le(), int32_t(0xBC9A7856));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.u32be(), 0u);  // two bytes left: nothing is taken
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.atEnd());
  r.pos = 0;  // the failure is sticky, wherever the cursor is put
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_EQ(r.bytes(0), nullptr);
  EXPECT_FALSE(r.ok);
}

// With three bytes the first u16le takes 1 and 2, and the second fails on the single byte left,
// which ends the loop after two reads.
TEST(ByteReader, EveryLoopOverTheDataEnds) {
  const uint8_t odd[] = {1, 2, 3};
  ByteReader r{odd, sizeof odd};
  int reads = 0;
  while (!r.atEnd()) r.u16le(), ++reads;
  EXPECT_EQ(reads, 2);
  EXPECT_FALSE(r.ok);

  // The third argument starts the cursor at 2. A match of 56 78 moves it to 4, leaving 4 bytes; a
  // mismatch clears ok.
  ByteReader m{kBytes, sizeof kBytes, 2};
  EXPECT_TRUE(m.match("\x56\x78", 2));
  EXPECT_EQ(m.remaining(), 4u);
  EXPECT_FALSE(m.match("\x9A\x00", 2));
  EXPECT_FALSE(m.ok);
}

// Writes go to absolute offsets and are refused when any byte would land past the end: put16le at
// 3 needs bytes 3 and 4. put24le at 1 stores CC BB AA over bytes 1 to 3.
TEST(ByteSpan, WritesOnlyInside) {
  uint8_t buf[4] = {};
  ByteSpan s{buf, sizeof buf};
  EXPECT_TRUE(s.put32be(0, 0x01020304));
  EXPECT_FALSE(s.put16le(3, 0xFFFF));
  EXPECT_FALSE(s.put8(SIZE_MAX, 0xFF));
  EXPECT_TRUE(s.put24le(1, 0xAABBCC));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x01, 0xCC, 0xBB, 0xAA}));
}

// Writes a small record: the same code runs as the counting pass and as the real one.
void writeRecord(ByteWriter& w) {
  // The record takes 2 + 4 + 1 + 3 + 2 = 12 bytes; the last call overwrites the first two without
  // moving len.
  w.u16be(0xCAFE);
  w.u32le(0x11223344);
  w.put(uint8_t(0x7F));
  w.fill(3, 0xEE);
  w.put("xy", 2);
  w.patch16be(0, 0xBEEF);
}

// The counting writer stores nothing and only adds up lengths, giving the 12 bytes the real pass
// then fills exactly.
TEST(ByteWriter, CountingPassSizesTheBufferExactly) {
  ByteWriter count;
  count.counting = true;
  writeRecord(count);
  ASSERT_EQ(count.len, 12u);
  EXPECT_FALSE(count.overflow);

  std::vector<uint8_t> buf(count.len);
  ByteWriter w{buf.data(), buf.size()};
  writeRecord(w);
  EXPECT_FALSE(w.overflow);
  EXPECT_EQ(w.len, count.len);
  EXPECT_EQ(buf, (std::vector<uint8_t>{0xBE, 0xEF, 0x44, 0x33, 0x22, 0x11, 0x7F, 0xEE, 0xEE, 0xEE, 'x', 'y'}));
}

// Every capacity here is below 12. len stops at the capacity, the guard byte stays 0x55, and
// further puts add nothing.
TEST(ByteWriter, OverflowIsStickyAndStoresWhatFits) {
  for (size_t cap : {0u, 1u, 5u, 11u}) {
    SCOPED_TRACE(cap);
    std::vector<uint8_t> buf(cap + 1, 0x55);  // one guard byte past the capacity
    ByteWriter w{buf.data(), cap};
    writeRecord(w);
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(w.len, cap);
    EXPECT_EQ(buf[cap], 0x55);
    w.put(uint8_t(1));
    EXPECT_EQ(w.len, cap);
  }
  uint8_t two[2];
  ByteWriter w{two, sizeof two};
  w.u32be(0xA1B2C3D4);  // byte by byte: the first two bytes land
  EXPECT_TRUE(w.overflow);
  EXPECT_EQ(two[0], 0xA1);
  EXPECT_EQ(two[1], 0xB2);

  ByteWriter p{two, sizeof two};
  p.put(uint8_t(0));
  // The patch covers bytes 0 and 1 while only byte 0 has been written, so it overflows even though
  // the buffer holds two.
  p.patch16be(0, 1);  // only one byte written so far
  EXPECT_TRUE(p.overflow);
}

}  // namespace
