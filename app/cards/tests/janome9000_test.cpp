// The Janome 9000 card image: layouts checked byte by byte at named offsets, the capacity
// refusals, decoding back into JEF and SEW files, and hostile images.
#include <gtest/gtest.h>

#include <cstring>

#include "cards/card_designs.h"
#include "cards/card_families.h"
#include "support/janome_images.h"

using namespace svx::cards;
using namespace janometest;

namespace {


// Reads the address pair at `at` for inline use in expectations; a pair that cannot be read fails
// the current test with its offset, and the value returned is then whatever `x` holds, which
// starts at 0.
uint32_t Pair(const Bytes& b, size_t at) {
  uint32_t x = 0;
  EXPECT_TRUE(GetAddressPair(View(b), at, &x)) << "pair at " << at;
  return x;
}

// Moves of at most 100 in each direction to (x, y) from (*cx, *cy); y counted upward.
void MoveTo(Bytes* s, int* cx, int* cy, int x, int y) {
  // Each step clamps what is left to ±100 on each axis and emits one 0x80 0x02 move record, so the
  // loop never overshoots and ends exactly at (x, y). From (0, 0) to (-500, 600) that is five
  // diagonal steps to (-500, 500) and a sixth of (0, 100).
  while (*cx != x || *cy != y) {
    const int dx = std::clamp(x - *cx, -100, 100), dy = std::clamp(y - *cy, -100, 100);
    // The int8_t cast stores a negative move as a two's-complement byte, so -100 is written as
    // 0x9C.
    s->insert(s->end(), {0x80, 0x02, uint8_t(int8_t(dx)), uint8_t(int8_t(dy))});
    *cx += dx, *cy += dy;
  }
}

// Design i gets i % 12 + 1 colours, so 12 designs cover every colour count once and 48 designs
// cover each count four times; the other two arguments vary with i so that no two neighbouring
// designs are alike.
std::vector<SewDesign> Designs(size_t n) {
  std::vector<SewDesign> d;
  for (size_t i = 0; i < n; ++i) d.push_back(Sew(int(i % 12) + 1, 4 + int(i % 5), 20 + int(i)));
  return d;
}

}  // namespace

// Runs with 1, 12 and 48 designs; 48 is the most a card takes, since Capacity refuses 49.
TEST(Janome9000Layout, FixedPartsTablesAndBlocks) {
  const Bytes templ = DataFile("janome.bin");
  for (size_t n : {1, 12, 48}) {
    SCOPED_TRACE(n);
    const std::vector<SewDesign> designs = Designs(n);
    const Bytes image = J9kCard(designs);
    ASSERT_EQ(image.size(), kJ9kImage);
    EXPECT_EQ(Slice(image, 0, 25), Bytes(kJ9kText, kJ9kText + 25));
    // The 576 words starting at 26 all hold 13, whatever the number of designs.
    for (size_t k = 0; k < 576; ++k) ASSERT_EQ(U16(image, 26 + 2 * k), 13u) << k;
    EXPECT_EQ(U16(image, 1562), n);
    EXPECT_EQ(Slice(image, 1660, 192), Bytes(192, 0));
    EXPECT_EQ(Slice(image, 19776, 1728), Bytes(1728, 0));
    EXPECT_EQ(Slice(image, 524278, 10), Bytes({'J', 'A', 'N', 'O', 'M', 'E', ' ', 'R', '/', 'W'}));
    // The first design's block starts at 77824, and each later block starts where the previous
    // design's stream ended (set at the foot of the loop).
    size_t block = 77824;
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const SewDesign& d = designs[i];
      const size_t c = d.codes.size();
      EXPECT_EQ(U16(image, 1564 + 2 * i), c);
      // Each design has a 24-byte row at 2812, room for 12 words, which matches the 12-colour
      // limit; every used word is 6.
      for (size_t k = 0; k < c; ++k) EXPECT_EQ(U16(image, 2812 + 24 * i + 2 * k), 6u);
      EXPECT_EQ(Slice(image, 1852 + 8 * i, 8), Slice(image, 2236 + 8 * i, 8));
      // The first picture entry names the block's first colour picture.
      EXPECT_EQ(U16(image, 12288 + 78 * i), 14600u);
      // The pair at 2620 points past the block by 68 bytes per colour, e.g. block + 204 for 3
      // colours, and the stream follows at an even address.
      EXPECT_EQ(Pair(image, 12288 + 78 * i + 2), block);
      EXPECT_EQ(Slice(image, block, 2), Bytes({3, 22}));
      EXPECT_EQ(Pair(image, 2620 + 4 * i), block + 68 * c);
      const size_t stream = Pair(image, 3964 + 4 * i);
      EXPECT_EQ(stream % 2, 0u);
      EXPECT_EQ(Pair(image, 4156 + 4 * i), stream + d.stream.size());
      EXPECT_EQ(Slice(image, stream, d.stream.size()), d.stream);
      // The index picture keeps its frame's sizes and gains the drawing.
      const size_t index = 25226 + 194 * i;
      EXPECT_EQ(Slice(image, index, 2), Slice(templ, index, 2));
      EXPECT_NE(Slice(image, index, 162), Slice(templ, index, 162));
      block = stream + d.stream.size();
    }
    // With fewer than 48 designs, the first unused slot is left exactly as in the template.
    if (n < 48) {
      EXPECT_EQ(Slice(image, 25226 + 194 * n, 194), Slice(templ, 25226 + 194 * n, 194));
    }
  }
}

TEST(Janome9000Layout, FirstDesignAddressesAsPairs) {
  const Bytes image = J9kCard({Sew(1)});
  // 77824 = 0x13000: the pair 00 00, 30 F1.
  EXPECT_EQ(Slice(image, 12288, 6), Bytes({0x08, 0x39, 0x00, 0x00, 0x30, 0xF1}));
  // Code 5 is 122 x 5 + 518 = 1128 with the code mark.
  EXPECT_EQ(Slice(image, 12294, 6), Bytes({0x00, 0x50, 0x68, 0x04, 0xA0, 0xF0}));
  // A one-colour design takes two 6-byte entries, one picture entry and one code entry; the zero
  // entry after them ends the table.
  EXPECT_EQ(Slice(image, 12300, 6), Bytes(6, 0));
  // Janome9000CodeOf inverts 122 × code + 518, turning 1128 back into 5.
  EXPECT_EQ(Janome9000CodeOf(1128), 5u);
  EXPECT_EQ(Slice(image, 16032, 78), Bytes(78, 0));  // one colour: no second table
}

// The first table holds six picture entries (bytes 0–35) and then six code entries (36–71), closed
// by a zero entry at 72. Colours 7 and 8 spill into the second table at 16032.
TEST(Janome9000Layout, EightColoursFillBothTables) {
  const Bytes image = J9kCard({Sew(8)});
  const size_t block = 77824;
  for (uint32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(U16(image, 12288 + 6 * c), 14600 + 40 * c);
    EXPECT_EQ(Pair(image, 12288 + 6 * c + 2), block + 68 * c);
    EXPECT_EQ(U16(image, 12288 + 36 + 6 * c), 20480 + 40 * c);
    EXPECT_EQ(U16(image, 12288 + 36 + 6 * c + 2), 122 * (5 + c) + 518);
    EXPECT_EQ(U16(image, 12288 + 36 + 6 * c + 4), 0xF0A0u);
  }
  EXPECT_EQ(Slice(image, 12288 + 72, 6), Bytes(6, 0));
  const Bytes second = Slice(image, 16032, 78);
  EXPECT_EQ(U16(second, 0), 14600u);
  EXPECT_EQ(Pair(image, 16032 + 2), block + 68 * 6);
  EXPECT_EQ(U16(second, 6), 14640u);
  EXPECT_EQ(Pair(image, 16032 + 8), block + 68 * 7);
  // The codes of the spilled colours are 122 × 11 + 518 = 1860 (0x0744) and 122 × 12 + 518 = 1982
  // (0x07BE), each followed by 0xF0A0.
  EXPECT_EQ(Slice(second, 12, 12), Bytes({0x00, 0x50, 0x44, 0x07, 0xA0, 0xF0, 0x28, 0x50, 0xBE, 0x07, 0xA0, 0xF0}));
  EXPECT_EQ(Slice(second, 24, 54), Bytes(54, 0));
}

// Left 50 mm, right 80 mm, up 60 mm, down 30 mm: only the down margin is left (53 - 30).
TEST(Janome9000Layout, ExtentsAndMargins) {
  // The stream reaches (-500, 600) in 6 records and then (800, -300) in 13 records, because x
  // needs 1300 in steps of 100. A last stitch ends at (801, -299).
  SewDesign d;
  d.codes = {1};
  int x = 0, y = 0;
  MoveTo(&d.stream, &x, &y, -500, 600);
  MoveTo(&d.stream, &x, &y, 800, -300);
  d.stream.insert(d.stream.end(), {0x01, 0x01, 0x80, 0x10});
  const Bytes image = J9kCard({d});
  const uint32_t extents[4] = {50, 80, 60, 30}, margins[4] = {0, 0, 0, 23};
  for (size_t k = 0; k < 4; ++k) {
    // The four extents are stored as words at 1178 and the four margins as words at 1852, both in
    // the order left, right, up, down.
    EXPECT_EQ(U16(image, 1178 + 2 * k), extents[k]) << k;
    EXPECT_EQ(U16(image, 1852 + 2 * k), margins[k]) << k;
  }
}

TEST(Janome9000Layout, Capacity) {
  // A stream whose extents stay the same however long it runs.
  auto sewOfLength = [](size_t bytes) {
    SewDesign d;
    d.codes = {3};
    for (size_t k = 0; k + 2 < bytes; k += 2) d.stream.insert(d.stream.end(), {uint8_t(k % 4 ? 0xFF : 0x01), 0});
    d.stream.insert(d.stream.end(), {0x80, 0x10});
    return d;
  };
  // A single design's stream always starts at the same place whatever its length, so an 8-byte
  // probe gives the start used below.
  const size_t streamAt = Pair(J9kCard({sewOfLength(8)}), 3964);
  int message = -1;
  // This stream ends exactly at 524278, where the "JANOME R/W" trailer begins.
  const Bytes full = J9kCard({sewOfLength(524278 - streamAt)}, &message);
  EXPECT_EQ(message, 0);
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(Pair(full, 4156), 524278u);
  EXPECT_EQ(Slice(full, 524276, 2), Bytes({0x80, 0x10}));  // the trailer leaves the end record
  const struct {
    const char* name;
    std::vector<SewDesign> designs;
    int message;
  } cases[] = {
      {"one record over", {sewOfLength(524280 - streamAt)}, kMsgCardFull},
      {"13 colours", {Sew(1), Sew(13)}, kMsgColourCount},
      {"no colours", {SewDesign{{}, Stream(1)}}, kMsgColourCount},
      {"49 designs", Designs(49), kMsgTooManyDesigns},
  };
  // `message` is reused, and each call must overwrite it with its own refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    J9kCard(c.designs, &message);
    EXPECT_EQ(message, c.message);
  }
}

// Each broken template must yield kMsgDataFile. The byte edits go into the second index slot,
// which Designs(2) draws in, and "short" cuts the file by one byte.
TEST(Janome9000Layout, TemplatesItCannotDrawIn) {
  Bytes good = DataFile("janome.bin");
  ASSERT_EQ(good.size(), kJ9kTemplate);
  const struct {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t size;
  } cases[] = {
      {"short", 0, {}, kJ9kTemplate - 1},
      {"no drawable width", 25226 + 194, {0, 40}, kJ9kTemplate},
      {"no drawable height", 25226 + 194, {4, 3}, kJ9kTemplate},
      {"more than its slot", 25226 + 194, {10, 20}, kJ9kTemplate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes t = good;
    std::copy(c.bytes.begin(), c.bytes.end(), t.begin() + long(c.at));
    t.resize(c.size);
    Bytes image(kJ9kImage, 0xFF);
    const auto r = LayoutJanome9000(Designs(2), {t.data(), t.size()}, {image.data(), image.size()});
    EXPECT_EQ(r.message, kMsgDataFile);
  }
}

TEST(Janome9000Decode, RoundTripIntoJefAndSew) {
  const std::vector<SewDesign> designs = {Sew(1), Sew(8, 5, 60, 70), Sew(12, 3, 10, 0)};
  const Bytes image = J9kCard(designs);
  EXPECT_EQ(RecogniseJanome9000(View(image)), 0);
  DecodedCard card;
  DecodeJanome9000D(View(image), &card);
  EXPECT_EQ(card.designs, 3u);
  // Three designs give seven files: the "clr" dump, plus a JEF and a SEW file for each design.
  ASSERT_EQ(card.files.size(), 7u);
  EXPECT_EQ(card.files[0].name, "clr");
  const std::string dump(card.files[0].bytes.begin(), card.files[0].bytes.end());
  // The dump opens each design with "#NNN" and then the first picture entry in hex, the same six
  // bytes checked in FirstDesignAddressesAsPairs.
  EXPECT_EQ(dump.substr(0, 23), "#001\n08 39 00 00 30 F1 ");
  EXPECT_NE(dump.find("-------\n#002\n"), std::string::npos);
  uint32_t stitches = 0;
  for (size_t i = 0; i < designs.size(); ++i) {
    SCOPED_TRACE(i);
    const DecodedFile* jef = nullptr;
    SewDesign fromJef, fromSew;
    ASSERT_TRUE(ReadBackDesign(card, i, &jef, &fromJef, &fromSew));
    EXPECT_EQ(fromSew.codes, designs[i].codes);
    EXPECT_EQ(fromSew.stream, designs[i].stream);
    EXPECT_EQ(fromJef.codes, designs[i].codes);
    // The JEF stream is the card stream preceded by two move records, (-127, 100) and (-48, 0).
    Bytes lead = {0x80, 0x02, 0x81, 0x64, 0x80, 0x02, 0xD0, 0x00};
    lead.insert(lead.end(), designs[i].stream.begin(), designs[i].stream.end());
    EXPECT_EQ(fromJef.stream, lead);
    const JanomeWalk w = WalkJanomeStream(View(designs[i].stream));
    EXPECT_EQ(View(jef->bytes).u32le(28), w.records + 4);
    // The JEF header's first word grows by 8 bytes per colour from 116.
    EXPECT_EQ(View(jef->bytes).u32le(0), 116 + 8 * designs[i].codes.size());
    stitches += w.records;
  }
  EXPECT_EQ(card.stitches, stitches);
}

TEST(Janome9000Decode, AddressListCard) {
  const Bytes image = J9kListCard();
  const Bytes a = Stream(2);
  // An address-list card is recognised as 1, where a card laid out by J9kCard is recognised as 0.
  EXPECT_EQ(RecogniseJanome9000(View(image)), 1);
  DecodedCard card;
  DecodeJanome9000L(View(image), &card);
  ASSERT_EQ(card.files.size(), 2u);
  SewDesign first;
  ASSERT_TRUE(ReadBack(card.files[0].bytes, true, &first));
  EXPECT_EQ(first.stream, a);
  EXPECT_EQ(first.codes, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(card.files[1].name, "002.jef");
}

// Cards whose tables lie: every design that cannot be read is left out, nothing is read
// outside the image.
TEST(Janome9000Decode, HostileImages) {
  const Bytes good = J9kCard({Sew(2), Sew(3)});
  auto put16 = [](Bytes& b, size_t at, uint32_t v) { svx::ByteSpan{b.data(), b.size()}.put16le(at, v); };
  const struct {
    const char* name;
    // A captureless generic lambda converts to this function pointer, so each case can call
    // `put16` through its argument.
    void (*change)(Bytes&, decltype(put16)&);
    size_t size;
    uint32_t designs;
  } cases[] = {
      {"count far too large", [](Bytes& b, auto& p) { p(b, 1562, 0xFFFF); }, kJ9kImage, 2},
      {"stream pair without its mark", [](Bytes& b, auto& p) { p(b, 3966, 0x0130); }, kJ9kImage, 1},
      {"empty end pair", [](Bytes& b, auto& p) { p(b, 4156, 0xAAAA), p(b, 4158, 0xFAAA); }, kJ9kImage, 1},
      {"end before start", [](Bytes& b, auto& p) { p(b, 4156, 0), p(b, 4158, 0xF000); }, kJ9kImage, 1},
      {"end past the image", [](Bytes& b, auto& p) { p(b, 4158, 0xFFFF); }, kJ9kImage, 1},
      {"colour count far too large", [](Bytes& b, auto& p) { p(b, 1564, 0xFFFF); }, kJ9kImage, 2},
      {"every table in use", [](Bytes& b, auto&) { std::fill(b.begin() + 12288, b.begin() + 19776, 0x11); },
       kJ9kImage, 2},
      {"read short", [](Bytes&, auto&) {}, 77900, 0},
      {"read very short", [](Bytes&, auto&) {}, 1563, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = good;
    c.change(image, put16);
    image.resize(c.size);
    image.shrink_to_fit();  // the sanitizer sees every read past the end
    DecodedCard card;
    DecodeJanome9000D(View(image), &card);
    EXPECT_EQ(card.designs, c.designs);
  }
}

TEST(Janome9000Decode, HostileAddressLists) {
  const struct {
    const char* name;
    uint32_t target;
    Bytes stream;
    size_t size;
  } cases[] = {
      {"stream without an end", 0x1FFF0, Bytes(16, 0x01), 0x20000},
      {"pair past the image", 0x30000, {}, 0x20000},
      {"pair at the very end", 0x20000, {}, 0x20000},
      {"list cut by the image", 0x14000, Stream(1), 12290},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The image is at least 12300 bytes so that the pair at 12288 can be written before the resize
    // cuts it.
    Bytes image(std::max<size_t>(c.size, 12300), 0xFF);
    std::memcpy(image.data(), "832 DATA EXP L V1.0 R2.0", 24);
    svx::ByteSpan s{image.data(), image.size()};
    PutAddressPair(s, 12288, c.target);
    // The stream is copied only when it fits inside the image, which is never for the pair targets
    // at or past 0x20000.
    if (!c.stream.empty() && c.target + c.stream.size() <= image.size())
      std::copy(c.stream.begin(), c.stream.end(), image.begin() + long(c.target));
    image.resize(c.size);
    image.shrink_to_fit();
    DecodedCard card;
    DecodeJanome9000L(View(image), &card);
    EXPECT_EQ(card.designs, 0u);
  }
  // A list that never ends stops at the end of its area.
  Bytes image(0x20000, 0x01);
  svx::ByteSpan s{image.data(), image.size()};
  // All 1200 pairs point to one stream: a stitch 01 01 followed by the end record at 0x1C002.
  for (size_t d = 0; d < 1200; ++d) PutAddressPair(s, 12288 + 4 * d, 0x1C000);
  std::fill(image.begin() + 0x1C000, image.end(), 0x01);
  image[0x1C002] = 0x80, image[0x1C003] = 0x10;
  DecodedCard card;
  DecodeJanome9000L(View(image), &card);
  // Only the pairs before 16032 are read: (16032 − 12288) / 4 = 936 designs, though more pairs
  // follow.
  EXPECT_EQ(card.designs, (16032u - 12288u) / 4);
}
