/*
 * Drives the PEC encoder, block headers, thumbnail frames and rotation, and checks their bytes.
 * Steps go through an encoder into a bounded output buffer and are decoded back with the format
 * readers, so end positions can be compared with the moves. Header and frame bytes are compared
 * directly, and thumbnails are rendered from files made by the test builder. Rotation is checked
 * both from memory and from files, including where its output lands and which codes it returns on
 * failure.
 */
#include "design/pec_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/pes_builder.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "support/test_home.h"

using namespace svx;
using namespace svxtest;

namespace {

// One move to encode; change asks for a colour change ahead of it.
struct Step { int32_t dx, dy; bool jump = false; bool change = false; };

// Encodes each step in order into a 4096-byte buffer, writing a colour change first where a step
// asks for one. It then adds an end code and cuts the buffer to the bytes actually written.
Bytes encode(const std::vector<Step>& steps, PecSplitOrder order = PecSplitOrder::RemainderFirst) {
  Bytes buf(4096);
  PecOut out{buf.data(), buf.size()};
  PecEncoder enc;
  enc.out = &out;
  enc.order = order;
  for (const Step& s : steps) {
    if (s.change) PecEncodeColourChange(enc);
    PecEncodeRecord(enc, s.dx, s.dy, s.jump);
  }
  PecEncodeEnd(enc);
  buf.resize(out.len);
  return buf;
}

TEST(PecEncoder, Forms) {
  struct Case { const char* what; std::vector<Step> steps; Bytes expected; };
  // The first record is always long with the trim flag, 0x90, and a record right after a colour
  // change is long with trim again. A jump uses 0xA0, and the change codes switch between B0 02
  // and B0 01. -65 needs the long form, 0x8F 0xBF, since 0xFBF less 4096 is -65.
  const Case cases[] = {
      {"first record long with trim", {{10, 20}}, {0x90, 0x0A, 0x90, 0x14, 0xFF}},
      {"63 and -64 short, 64 long", {{0, 0}, {63, -64}, {64, -65}},
       {0x90, 0x00, 0x90, 0x00, 0x3F, 0x40, 0x80, 0x40, 0x8F, 0xBF, 0xFF}},
      {"jump flag", {{0, 0}, {5, -3, true}}, {0x90, 0x00, 0x90, 0x00, 0xA0, 0x05, 0xAF, 0xFD, 0xFF}},
      {"change codes alternate 2, 1, 2",
       {{0, 0}, {1, 1, false, true}, {2, 2, false, true}, {3, 3, false, true}, {4, 4}},
       {0x90, 0x00, 0x90, 0x00, 0xFE, 0xB0, 0x02, 0x90, 0x01, 0x90, 0x01, 0xFE, 0xB0, 0x01, 0x90, 0x02, 0x90,
        0x02, 0xFE, 0xB0, 0x02, 0x90, 0x03, 0x90, 0x03, 0x04, 0x04, 0xFF}},
      {"no change code before the very first record", {{1, 2, false, true}}, {0x90, 0x01, 0x90, 0x02, 0xFF}},
      {"+2000: remainder first", {{0, 0}, {2000, 0}},
       {0x90, 0x00, 0x90, 0x00, 0x80, 0xD0, 0x00, 0xA7, 0x00, 0xA0, 0x00, 0xFF}},
      {"-2000 and +1800 together", {{0, 0}, {-2000, 1800}},
       {0x90, 0x00, 0x90, 0x00, 0x8F, 0x30, 0x08, 0xA9, 0x00, 0xA7, 0x00, 0xFF}},
      {"-1792 stays one step", {{0, 0}, {-1792, 0}}, {0x90, 0x00, 0x90, 0x00, 0x89, 0x00, 0x00, 0xFF}},
  };
  // RemainderFirst sends +2000 as a stitch of 208 (0x80 0xD0) carrying the y step, then a jump of
  // 1792 (0xA7 0x00) with y 0. With LimitFirst, the 1792 piece carries dy 5 as a stitch, and the
  // 208 follows as a jump.
  for (const Case& c : cases) EXPECT_EQ(encode(c.steps), c.expected) << c.what;

  // The converter of HUC images writes the full piece first and the remainder after it.
  EXPECT_EQ(encode({{0, 0}, {2000, 5}}, PecSplitOrder::LimitFirst),
            (Bytes{0x90, 0x00, 0x90, 0x00, 0x87, 0x00, 0x05, 0xA0, 0xD0, 0xA0, 0x00, 0xFF}));
}

// Decodes stitch data into positions after each record.
std::vector<std::pair<int32_t, int32_t>> positions(const Bytes& d, int* changes = nullptr, bool limited = true) {
  std::vector<std::pair<int32_t, int32_t>> p;
  ByteView v{d.data(), d.size()};
  int32_t x = 0, y = 0;
  size_t pos = 0;
  for (;;) {
    // A colour change advances the offset but adds no position; an End item, which also covers a
    // cut record, stops the walk.
    PecItem it = DecodePecItem(v, pos, d.size());
    if (it.kind == PecItemKind::End) break;
    pos += it.length;
    if (it.kind == PecItemKind::ColourChange) {
      if (changes) ++*changes;
      continue;
    }
    // The step limit is checked only when limited is set; designPositions turns it off.
    if (limited) {
      EXPECT_LE(std::abs(it.dx), kPecMaxLongStep);
      EXPECT_LE(std::abs(it.dy), kPecMaxLongStep);
    }
    x += it.dx;
    y += it.dy;
    p.emplace_back(x, y);
  }
  return p;
}

TEST(PecEncoder, LongMovesSplitIntoAsManyRecordsAsNeeded) {
  for (PecSplitOrder order : {PecSplitOrder::RemainderFirst, PecSplitOrder::LimitFirst}) {
    // 3584 is exactly twice the 1792 single step seen above and 3840 lies just past it, so these
    // need two or more records. Only the final position is compared, since the pieces in between
    // depend on the split order.
    for (int32_t s : {3584, 3839, 3840, 5000, -9000, 20000}) {
      auto p = positions(encode({{0, 0}, {s, -s / 3}}, order));
      ASSERT_FALSE(p.empty());
      EXPECT_EQ(p.back(), std::make_pair(s, -s / 3)) << s;
    }
  }
}

TEST(PecEncoder, RandomMovesRoundTrip) {
  // A fixed seed keeps the moves the same on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> small(-70, 70), large(-4000, 4000);
  std::vector<Step> steps;
  int32_t x = 0, y = 0;
  std::vector<std::pair<int32_t, int32_t>> want;
  int changes = 0;
  for (int i = 0; i < 400; ++i) {
    // Every 17th x and every 13th y come from the wide range, so some moves must split. Every 11th
    // move is a jump, and those with i % 29 == 5 ask for a colour change.
    Step s{(i % 17) ? small(rng) : large(rng), (i % 13) ? small(rng) : large(rng), i % 11 == 0, i % 29 == 5};
    // A change on the first step is not counted, because no change code is written before the very
    // first record.
    changes += s.change && i > 0;
    steps.push_back(s);
    x += s.dx;
    y += s.dy;
    want.emplace_back(x, y);
  }
  int seen = 0;
  auto got = positions(encode(steps), &seen);
  EXPECT_EQ(seen, changes);
  // Splitting adds records, so there can be more positions than steps; only the last position is
  // compared.
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(got.back(), want.back());
}

TEST(PecOut, NeverWritesPastItsCapacity) {
  // The array is twice the given capacity, so a write past 4 bytes would show in buf[4].
  uint8_t buf[8] = {};
  uint8_t guard = 0x5A;
  PecOut out{buf, 4};
  // Ten puts into four bytes keep the first four and set overflow instead of writing further.
  for (int i = 0; i < 10; ++i) out.put(uint8_t(i + 1));
  EXPECT_TRUE(out.overflow);
  EXPECT_EQ(out.len, 4u);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(guard, 0x5A);

  ClearLastDesignMessage();
  // The report returns kConvOverflow and records message 138 with the converter name, capacity,
  // needed size, and "(NULL)" for an absent file name.
  EXPECT_EQ(ReportConverterOverflow("DST2PEC", 4, 10, nullptr), kConvOverflow);
  const DesignMessage& m = LastDesignMessage();
  EXPECT_EQ(m.number, 138);
  EXPECT_EQ(m.args, (std::vector<std::string>{"DST2PEC", "4", "10", "(NULL)"}));
}

TEST(PecHeaders, AsWritten) {
  Bytes buf(600);
  PecOut out{buf.data(), buf.size()};
  const uint8_t colours[] = {5, 20, 13};
  // The label is cut so that "LA:" and the label fill 19 bytes, followed by 0x0D. Byte 48 holds
  // the colour count less one (2 for three colours), and spaces pad the colour list up to byte
  // 511.
  PecWriteBlockHeader(out, "A very long label text", colours, 3);
  // The section header's 16 bytes carry the width 0x1234 at 520 and the height 0x0567 at 522, both
  // low byte first.
  PecWriteSectionHeader(out, 0x1234, 0x0567);
  ASSERT_EQ(out.len, 528u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 19), "LA:A very long labe");
  EXPECT_EQ(buf[19], 0x0D);
  EXPECT_EQ(buf[20], ' ');
  EXPECT_EQ((Bytes{buf[32], buf[33], buf[34], buf[35]}), (Bytes{0xFF, 0x00, 0x06, 0x26}));
  EXPECT_EQ(buf[48], 2);
  EXPECT_EQ((Bytes{buf[49], buf[50], buf[51], buf[52]}), (Bytes{5, 20, 13, ' '}));
  EXPECT_EQ(buf[511], ' ');
  EXPECT_EQ(Bytes(buf.begin() + 512, buf.begin() + 528),
            (Bytes{0, 0, 0, 0, 0, 0x31, 0xFF, 0xF0, 0x34, 0x12, 0x67, 0x05, 0xE0, 0x01, 0xB0, 0x01}));
  // Given 0 and 600, the value 88 (600 less 512) is stored at 514, low byte first.
  PecSetThumbOffset(buf.data(), 0, 600);
  EXPECT_EQ((Bytes{buf[514], buf[515], buf[516]}), (Bytes{88, 0, 0}));
}

TEST(PecFrames, Rows) {
  // A frame is 38 rows of 6 bytes, 228 bytes in all, read here row by row.
  const uint8_t* plain = PecFrame(kFramePlain);
  auto row = [](const uint8_t* f, int r) { return Bytes(f + r * 6, f + r * 6 + 6); };
  EXPECT_EQ(row(plain, 0), Bytes(6, 0));
  EXPECT_EQ(row(plain, 37), Bytes(6, 0));
  EXPECT_EQ(row(plain, 1), (Bytes{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  EXPECT_EQ(row(plain, 36), (Bytes{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  EXPECT_EQ(row(plain, 2), (Bytes{0x0C, 0, 0, 0, 0, 0x30}));
  EXPECT_EQ(row(plain, 34), (Bytes{0x04, 0, 0, 0, 0, 0x20}));
  for (int r = 4; r <= 33; ++r) EXPECT_EQ(row(plain, r), (Bytes{0x02, 0, 0, 0, 0, 0x40}));
  // The first byte of rows 22 to 33 differs between frames 1 to 3, while the last byte of those
  // rows matches the plain frame's side edge.
  const uint8_t firstBytes[3][12] = {
      {0x3A, 0x3A, 0x3A, 0x3A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x3A},
      {0x3A, 0x2A, 0x2A, 0x2A, 0x3A, 0x3A, 0x3A, 0x3A, 0x2A, 0x2A, 0x2A, 0x3A},
      {0x3A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x3A, 0x3A, 0x3A, 0x3A}};
  for (int k = 1; k <= 3; ++k) {
    const uint8_t* f = PecFrame(k);
    for (int r = 22; r <= 33; ++r) {
      EXPECT_EQ(f[r * 6], firstBytes[k - 1][r - 22]);
      EXPECT_EQ(f[r * 6 + 5], 0x40);
    }
    // Frame 1 has the plain frame's row 2; frames 2 and 3 put 0x08 and 0x10 at the ends of rows 2
    // and 35.
    Bytes edge = k == 1 ? Bytes{0x0C, 0, 0, 0, 0, 0x30} : Bytes{0x08, 0, 0, 0, 0, 0x10};
    EXPECT_EQ(row(f, 2), edge);
    EXPECT_EQ(row(f, 35), edge);
    EXPECT_EQ(row(f, 21), row(plain, 21));
  }
}

// A 40 x 30 design draws at scale 1 with the grid's column offset 3.
PecDesign smallDesign() {
  PecDesign s;
  s.width = 40;
  s.height = 30;
  s.colours = {5, 20};
  s.moves = {{0, 0}, {40, 0}, {0, 30, true}};
  return s;
}

TEST(PecThumbnail, ByteExactForAKnownDesign) {
  Bytes f = BuildPecFile({smallDesign()});
  uint8_t t[228];
  // Index -1 draws every colour block. Each stitch position sets bit 0x08 in its column, and
  // design row 0 lands in frame row 3.
  ASSERT_EQ(RenderPecThumbnail(t, kFramePlain, f.data(), f.size(), -1), 0);
  Bytes want(PecFrame(kFramePlain), PecFrame(kFramePlain) + 228);
  want[3 * 6 + 0] |= 0x08;   // (0, 0) -> column 3, row 0
  want[3 * 6 + 5] |= 0x08;   // (40, 0) -> column 43
  want[33 * 6 + 5] |= 0x08;  // (40, 30) -> column 43, row 30
  EXPECT_EQ(Bytes(t, t + 228), want);

  // Colour block 1 holds only the last record.
  ASSERT_EQ(RenderPecThumbnail(t, kFrameB, f.data(), f.size(), 1), 0);
  Bytes part(PecFrame(kFrameB), PecFrame(kFrameB) + 228);
  part[33 * 6 + 5] |= 0x08;
  EXPECT_EQ(Bytes(t, t + 228), part);
}

TEST(PecThumbnail, StrayPositionsCountInTheCorner) {
  PecDesign s = smallDesign();
  // A position far outside the design is not drawn where it falls but sets bit 0x01 in the first
  // byte of frame row 3.
  s.moves = {{0, 0}, {-500, 900}};
  Bytes f = BuildPecFile({s});
  uint8_t t[228];
  ASSERT_EQ(RenderPecThumbnail(t, kFramePlain, f.data(), f.size(), -1), 0);
  EXPECT_EQ(t[3 * 6] & 0x01, 0x01);
  // A cut image leaves the bare frame and says so.
  EXPECT_EQ(RenderPecThumbnail(t, kFramePlain, f.data(), 200, -1), -1);
  EXPECT_EQ(Bytes(t, t + 228), Bytes(PecFrame(0), PecFrame(0) + 228));
}

std::vector<std::pair<int32_t, int32_t>> designPositions(const Bytes& file) {
  PecBlock b;
  EXPECT_EQ(ParsePecBlock(ByteView{file.data(), file.size()}, kPecFileBlock, &b), 0u);
  // Reads positions from the block's stitch start to the end of the file, with the step limit
  // check off.
  return positions(Bytes(file.begin() + long(b.stitchStart), file.end()), nullptr, false);
}

Bytes rotate(const Bytes& in) {
  uint8_t* out = nullptr;
  uint32_t n = 0;
  // RotatePec allocates the output; the bytes are copied and the buffer is freed here.
  EXPECT_EQ(RotatePec(nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size())), 0);
  Bytes r(out, out + n);
  std::free(out);
  return r;
}

TEST(RotatePec, TurnsWidthIntoHeight) {
  PecDesign s;
  s.width = 1000;
  s.height = 600;
  s.colours = {3, 4};
  s.moves = {{100, 50}, {200, 10}, {-20, 300, true}, {1900, 0}};
  Bytes in = BuildPecFile({s});
  Bytes out = rotate(in);
  PecBlock b;
  ASSERT_EQ(ParsePecBlock(ByteView{out.data(), out.size()}, kPecFileBlock, &b), 0u);
  // The width and height swap.
  EXPECT_EQ(b.width, 600u);
  EXPECT_EQ(b.height, 1000u);
  EXPECT_EQ(b.next, out.size());  // thumbnail offset recomputed, thumbnails kept
  // First record: x = 600 - 50, y = 100, long with trim.
  EXPECT_EQ(Bytes(out.begin() + 8 + 528, out.begin() + 8 + 532), (Bytes{0x92, 0x26, 0x90, 0x64}));
  auto p = positions(Bytes(out.begin() + long(b.stitchStart), out.end()));
  // Each absolute position (x, y) becomes (600 - y, x). The input positions (100, 50), (300, 60),
  // (280, 360) and (2180, 360) therefore become the values listed.
  std::vector<std::pair<int32_t, int32_t>> want = {{550, 100}, {540, 300}, {240, 280}, {240, 2180}};
  EXPECT_EQ(p.back(), want.back());
  EXPECT_EQ(p[0], want[0]);
  // The change code is regenerated.
  Bytes data(out.begin() + long(b.stitchStart), out.end());
  const uint8_t change[] = {0xFE, 0xB0, 0x02};
  EXPECT_NE(std::search(data.begin(), data.end(), std::begin(change), std::end(change)), data.end());
  // The last 3 × 228 bytes, the thumbnails, pass through unchanged.
  EXPECT_EQ(Bytes(out.end() - 3 * 228, out.end()), Bytes(in.end() - 3 * 228, in.end()));

  // Four turns bring the design back (the 1900 move now travels as two records).
  Bytes four = rotate(rotate(rotate(out)));
  auto back = designPositions(four);
  // Index 3 holds the extra position from the split move, so it is removed before comparing.
  back.erase(back.begin() + 3);
  EXPECT_EQ(back, designPositions(in));
}

TEST(RotatePec, OlderLayoutBecomesCurrent) {
  PecDesign s = SquareDesign();
  s.olderLayout = true;
  s.width = 310;
  s.height = 320;
  // An older-layout block comes out in the current layout, with width and height swapped.
  Bytes out = rotate(BuildPecFile({s}));
  PecBlock b;
  ASSERT_EQ(ParsePecBlock(ByteView{out.data(), out.size()}, kPecFileBlock, &b), 0u);
  EXPECT_FALSE(b.olderLayout);
  EXPECT_EQ(b.width, 320u);
  EXPECT_EQ(b.height, 310u);
  EXPECT_EQ(b.next, out.size());
}

TEST(RotatePec, FilesAndFailures) {
  std::string home = testHome();
  std::string in = home + "/rot.pec";
  Bytes pec = BuildPecFile({SquareDesign()});
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pec.data()), long(pec.size()));
  // With no output path or memory output, the result is written beside the input as its name plus
  // "r.pec", here rotr.pec.
  EXPECT_EQ(RotatePec(nullptr, nullptr, nullptr, in.c_str(), nullptr, 0), 0);
  uint8_t* data = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(ReadWholeFile((home + "/rotr.pec").c_str(), &data, &n), 0);
  EXPECT_EQ(Bytes(data, data + n), rotate(pec));
  std::free(data);
  // A dot in a folder name is no extension: the output stays beside its input.
  std::filesystem::create_directory(home + "/v1.2");
  std::filesystem::copy_file(in, home + "/v1.2/rose");
  EXPECT_EQ(RotatePec(nullptr, nullptr, nullptr, (home + "/v1.2/rose").c_str(), nullptr, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(home + "/v1.2/roser.pec"));
  EXPECT_FALSE(std::filesystem::exists(home + "/v1r.pec"));

  // A missing input returns 1, and an output path in a folder that does not exist returns 2.
  EXPECT_EQ(RotatePec(nullptr, nullptr, nullptr, (home + "/missing.pec").c_str(), nullptr, 0), 1);
  EXPECT_EQ(RotatePec((home + "/no/such/folder/x.pec").c_str(), nullptr, nullptr, in.c_str(), nullptr, 0), 2);
  Bytes noEnd = pec;
  // Stitch data with no end code also returns 1.
  noEnd.resize(8 + 528 + 8);  // stitch data without an end code
  EXPECT_EQ(RotatePec(nullptr, &data, &n, nullptr, noEnd.data(), uint32_t(noEnd.size())), 1);
}

}  // namespace
