// The Pfaff 7570 card image: its design form, the compile over a byte span checked at named
// offsets, capacity, and the decode into PCS records, on good and on hostile images.
#include <gtest/gtest.h>

#include <functional>

#include "cards/pfaff7570_image.h"
#include "support/card_builders.h"
#include "support/needle_paths.h"

using namespace svx::cards;
using cardtest::Bytes;
using cardtest::Colours;
using cardtest::Rectangle;

namespace {

// Reads a big-endian 16-bit value; the card's window addresses and lengths are stored high byte
// first.
uint32_t Be16(const Bytes& b, size_t at) { return svx::ByteView{b.data(), b.size()}.u16be(at); }
Bytes Of(std::initializer_list<uint8_t> b) { return Bytes(b); }

// One layout run holds the image, what LayoutPfaffImage reported, and its return. That return is 0
// on success, and the capacity cases below see 104 and 125 as refusals.
struct Card {
  Bytes image;
  PfaffLayoutResult out;
  int message = 0;
};

Card Lay(const std::vector<PfaffDesign>& designs, const PfaffInfo& info = {}, uint32_t banks = 16) {
  Card c;
  // The buffer starts as an erased card of banks times kPfBankSize bytes, all 0xFF, so bytes the
  // layout does not write stay 0xFF.
  c.image.assign(size_t(banks) * kPfBankSize, 0xFF);
  c.message = LayoutPfaffImage(designs, info, uint32_t(designs.size()), svx::ByteSpan{c.image.data(), c.image.size()}, &c.out);
  return c;
}

// Runs ConvertToPfaff on a needle path and returns the design it filled.
PfaffDesign Convert(const NeedlePath& path, const std::string& name = "rose") {
  PfaffDesign d;
  ConvertToPfaff(path, name, &d);
  return d;
}

// A design of the given data size (pictures and stream do not matter for placement).
PfaffDesign Sized(size_t bytes, uint32_t pictures = 1, const std::string& name = "d") {
  // Only name, pictures and a data length of 0x80 bytes are set, which is enough for placement.
  PfaffDesign d;
  d.name = name;
  d.pictures = pictures;
  d.data.assign(bytes, 0x80);
  return d;
}

}  // namespace

// A three-colour 700 by 500 rectangle is laid out alone, with all four info texts given.
TEST(Pfaff7570Layout, HeaderCardBlockAndEntryAtNamedOffsets) {
  const PfaffDesign rose = Convert(Rectangle(700, 500, Colours(3)));
  ASSERT_EQ(rose.pictures, 3u);
  const Card c = Lay({rose}, {"Ann", "Garden", "2", "Spring"});
  ASSERT_EQ(c.message, 0);
  const Bytes& im = c.image;
  EXPECT_EQ(cardtest::Slice(im, 0, 6), Of({0x13, 0x03, 0x43, 0x49, 0x53, 0x40}));
  const std::string texts = "Ann" + std::string(1, '\0') + "Garden V2" + std::string(1, '\0');
  // Byte 6 is the length of the header block: 9 fixed bytes plus the texts. "Ann\0Garden V2\0" is
  // 14 bytes, so it holds 23, and the next fields start at 7 + 23. The second and third info texts
  // are joined as "Garden V2".
  EXPECT_EQ(im[6], 9 + texts.size());
  EXPECT_EQ(cardtest::Slice(im, 7, 9), Of({0, 0, 0x80, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(std::string(im.begin() + 16, im.begin() + 16 + long(texts.size())), texts);
  EXPECT_EQ(cardtest::Slice(im, 7 + im[6], 20), Of({0x41, 0x0C, 0x01, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0x18,
                                                     0x02, 0x1F, 0xD5, 0x14, 0x00}));
  // Card block.
  EXPECT_EQ(cardtest::Slice(im, 128, 17), Of({1, 1, 0, 4, 0xA5, 0x5A, 0xF0, 0x96, 0x14, 0x4A, 0x48, 0x3C, 0, 0, 0, 1, 0x10}));
  // Sixteen 16-bit values start at 145 and step by 15 from 0x8B80; 15 is also the size of each
  // title slot at 2944.
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(Be16(im, 145 + 2 * j), 0x8B80 + 15 * j) << j;
  // Byte 128 + 55 holds the number of designs, 1 here.
  EXPECT_EQ(cardtest::Slice(im, 128 + 53, 3), Of({3, 200, 1}));
  EXPECT_EQ(cardtest::Slice(im, 128 + 77, 14), Of({16, 0x8B, 0, 0x8B, 0x16, 16, 0x80, 0, 0x8A, 0xFF, 0x87, 0, 0x8C, 0x70}));
  EXPECT_EQ(cardtest::Slice(im, 2816, 3), Of({0x10, 0x80, 0xD2}));
  // Every one of the sixteen 15-byte title slots holds the title padded with spaces to 14
  // characters, then a zero.
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(std::string(im.begin() + 2944 + 15 * j, im.begin() + 2959 + 15 * j), std::string("Spring        ") + '\0');
  // The design's address, its entry and its data after the 120-byte reserve.
  EXPECT_EQ(cardtest::Slice(im, 856, 3), Of({0x10, 0x8C, 0x70}));
  // The entry is at 3184 and the design's data at 3304, after the 120-byte reserve.
  const size_t e = 3184, a = 3304;
  EXPECT_EQ(cardtest::Slice(im, e, 7), Of({'o', 'U', 3, 0, 0, 16, 0x20}));
  EXPECT_EQ(Be16(im, e + 7), 0u);     // x0
  EXPECT_EQ(Be16(im, e + 11), 700u);  // width
  EXPECT_EQ(Be16(im, e + 13), 500u);  // y0: the first position is the top left corner, y upwards
  EXPECT_EQ(Be16(im, e + 15), 500u);
  EXPECT_EQ(Be16(im, e + 17), 7u);
  // 0x9168 - 0x8000 = 4456 = 3304 + 1152. That is just past four 288-byte pictures: one per colour
  // plus the whole design.
  EXPECT_EQ(cardtest::Slice(im, e + 19, 3), Of({0x10, 0x91, 0x68}));  // A + 1152
  // The end address is again 0x8000 plus the offset in the bank, here the end of the data.
  EXPECT_EQ(Be16(im, e + 22), 0x8000 + a + rose.data.size());
  EXPECT_EQ(Be16(im, e + 24), 0x8000 + e + 49);
  EXPECT_EQ(cardtest::Slice(im, e + 39, 10), Of({0xFF, 0xFF, 0xC0, 140, 0xFF, 0xFF, 0xC0, 100, 0xFF, 0xFF}));
  EXPECT_EQ(cardtest::Slice(im, e + 49, 6), Of({14, 1, 0, 50, 0, 150}));
  EXPECT_EQ(Be16(im, e + 55), 0x8000 + a);
  // Picture k starts 288 * k bytes into the data.
  for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(Be16(im, e + 55 + 2 * k), 0x8000 + a + 288 * k);
  // All sixteen name slots point at the single name at e + 95.
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(Be16(im, e + 63 + 2 * k), 0x8000 + e + 95);
  EXPECT_EQ(std::string(im.begin() + e + 95, im.begin() + e + 100), std::string("rose") + '\0');
  EXPECT_EQ(cardtest::Slice(im, a, rose.data.size()), rose.data);
  EXPECT_EQ(im[a + 1152], 0x80);
  // cardSize is the end of the last data written, not the size of the buffer.
  EXPECT_EQ(c.out.cardSize, a + rose.data.size());
}

TEST(Pfaff7570Layout, TextsAndTitlesWithoutInfo) {
  const Card c = Lay({});
  ASSERT_EQ(c.message, 0);
  // With no designs and no info, the default text fills the header: 9 + 11 bytes gives 20.
  // cardSize stops at 3184, where the first entry would start.
  EXPECT_EQ(c.image[6], 20);
  EXPECT_EQ(std::string(c.image.begin() + 16, c.image.begin() + 27), std::string("Stevanox3\0\0", 11));
  EXPECT_EQ(std::string(c.image.begin() + 2944, c.image.begin() + 2959), std::string("Stevanox3 1001") + '\0');
  EXPECT_EQ(c.image[128 + 55], 0);
  EXPECT_EQ(c.out.cardSize, 3184u);
}

TEST(Pfaff7570Design, PicturesAndStreamByColours) {
  const struct {
    int colours;
    uint32_t pictures;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {16, 16}, {20, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    const PfaffDesign d = Convert(Rectangle(300, 200, Colours(c.colours)));
    EXPECT_EQ(d.pictures, c.pictures);
    // The stream follows the pictures. There is one picture for one colour, otherwise one per
    // colour plus the whole-design picture, at most 16 colours, each 288 bytes. With 3 colours the
    // stream starts at 288 * 4 = 1152 with 0x80 and ends with kPfEnd.
    const size_t stream = 288 * (c.pictures == 1 ? 1 : c.pictures + 1);
    ASSERT_GT(d.data.size(), stream);
    EXPECT_EQ(d.data[stream], 0x80);
    EXPECT_EQ(d.data.back(), kPfEnd);
    // The whole design's picture shows its outline.
    EXPECT_TRUE(std::any_of(d.data.begin(), d.data.begin() + 288, [](uint8_t b) { return b != 0; }));
    // Rectangle gives four stitches per colour, so the stitch count follows the colours given,
    // even past the 16-picture cap.
    EXPECT_EQ(d.stitches, 4u * uint32_t(c.colours));
  }
  // The same thread colour twice is one entry and one picture.
  EXPECT_EQ(Convert(Rectangle(300, 200, {{1, 2, 3}, {1, 2, 3}})).pictures, 1u);
}

TEST(Pfaff7570Layout, Capacity) {
  // This is the room left in bank 0 after the 3184-byte header and the 120-byte reserve.
  const uint32_t bank0Room = kPfBankSize - 3184 - 120;
  const struct {
    const char* name;
    std::vector<PfaffDesign> designs;
    uint32_t banks;
    int message;
    size_t failed;
    uint32_t cardSize;
  } cases[] = {
      {"exact fit of bank 0", {Sized(bank0Room - 1)}, 16, 0, 0, kPfBankSize - 1},
      {"one over goes to bank 1", {Sized(bank0Room)}, 16, 0, 0, kPfBankSize + bank0Room},
      {"a 29C010 card has 4 banks", {Sized(30000), Sized(30000), Sized(30000), Sized(29500)}, 4, 104, 3, 0},
      {"room of all banks together is not a bank", {Sized(20000), Sized(20000), Sized(20000)}, 2, 104, 2, 0},
      {"255 designs", std::vector<PfaffDesign>(255, Sized(10)), 16, 125, 254, 0},
      {"247 designs pass bank 0's reserve", std::vector<PfaffDesign>(247, Sized(10)), 16, 125, 246, 0},
      {"entries larger than the reserve", std::vector<PfaffDesign>(200, Sized(10, 16, std::string(31, 'n'))), 16, 125,
       193, 0},
  };
  // On a refusal, failedDesign is the index of the design that did not fit; otherwise cardSize is
  // checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Card card = Lay(c.designs, {}, c.banks);
    EXPECT_EQ(card.message, c.message);
    if (c.message) EXPECT_EQ(card.out.failedDesign, c.failed);
    else EXPECT_EQ(card.out.cardSize, c.cardSize);
  }
  // PfaffBanks gives the bank count for a card type, and an unknown type gets 16.
  EXPECT_EQ(PfaffBanks("29C010"), 4u);
  EXPECT_EQ(PfaffBanks("28f020"), 8u);
  EXPECT_EQ(PfaffBanks("29C020"), 8u);
  EXPECT_EQ(PfaffBanks("29F040"), 16u);
  EXPECT_EQ(PfaffBanks("anything"), 16u);
}

// Two entries with 16 pictures and 31-character names need more than 240 bytes together, more than
// the 120-byte reserve. The first data address must then follow both entries.
TEST(Pfaff7570Layout, EntriesLongerThanTheReserveKeepClearOfTheData) {
  const std::vector<PfaffDesign> designs = {Sized(100, 16, std::string(31, 'a')), Sized(100, 16, std::string(31, 'b'))};
  const Card c = Lay(designs);
  ASSERT_EQ(c.message, 0);
  const size_t entries = 2 * PfaffEntrySize(designs[0]);
  ASSERT_GT(entries, 240u);
  EXPECT_EQ(Be16(c.image, 3184 + 55), 0x8000 + 3184 + entries);
  EXPECT_EQ(c.image[3184 + entries - 1], 0);  // the second name's zero, not overwritten
}

TEST(Pfaff7570Layout, CardSizeIsTheHighestUsedPosition) {
  // Bank 0 and bank 1 used, banks 2 to 15 empty.
  const Card c = Lay({Sized(20000), Sized(20000)});
  ASSERT_EQ(c.message, 0);
  // 20000 + 20000 bytes do not fit in bank 0's room, so the second design goes to bank 1 and the
  // card ends 20000 bytes into it.
  EXPECT_EQ(c.out.cardSize, kPfBankSize + 20000);
  // Entry byte 19 is the stream's bank byte: 0x10 for the first design and 0x11 for the second.
  EXPECT_EQ(c.image[3184 + 19], 0x10);
  EXPECT_EQ(c.image[3184 + PfaffEntrySize(Sized(20000)) + 19], 0x11);
}

// The limits are 1150 wide, 1200 high and 32768 data bytes; one unit past any of them is refused.
TEST(Pfaff7570Layout, SizesTheMachineRefuses) {
  EXPECT_TRUE(PfaffFitsMachine(Convert(Rectangle(1150, 1200, Colours(1)))));
  EXPECT_FALSE(PfaffFitsMachine(Convert(Rectangle(1151, 100, Colours(1)))));
  EXPECT_FALSE(PfaffFitsMachine(Convert(Rectangle(100, 1201, Colours(1)))));
  EXPECT_FALSE(PfaffFitsMachine(Sized(32769)));
  EXPECT_TRUE(PfaffFitsMachine(Sized(32768)));
}

namespace {

// One PCS stitch record as Records reads it.
struct PcsRecord {
  int32_t x, y;
  uint8_t type;
};

// Reads the count at 68, then 9-byte records from 70. Each record holds two little-endian 32-bit
// coordinates shifted right by 8 and a type byte. Reading stops early if the file is shorter than
// the count says.
std::vector<PcsRecord> Records(const Bytes& pcs) {
  std::vector<PcsRecord> out;
  const uint32_t n = cardtest::U16(pcs, 68);
  for (uint32_t i = 0; i < n && 70 + 9 * (i + 1) <= pcs.size(); ++i) {
    const size_t at = 70 + 9 * i;
    svx::ByteView v{pcs.data(), pcs.size()};
    out.push_back({int32_t(v.u32le(at)) >> 8, int32_t(v.u32le(at + 4)) >> 8, pcs[at + 8]});
    // A type-3 record marks a colour change, and its first byte is kept as the block number in x.
    if (pcs[at + 8] == 3) out.back().x = pcs[at];
  }
  return out;
}

// A decode result holds the planned records, PfaffStreamOf's return for each record, and one PCS
// for each record whose return was 0.
struct Decoded {
  std::vector<PfaffRecord> records;
  std::vector<int> streams;
  std::vector<Bytes> pcs;
  bool planned = false;
};

Decoded Decode(const Bytes& image, const uint8_t* colours = nullptr) {
  Decoded d;
  svx::ByteView v{image.data(), image.size()};
  d.planned = PlanPfaff7570(v, &d.records);
  for (const PfaffRecord& r : d.records) {
    size_t start = 0, end = 0;
    // Only a zero return gives the start and end used to build a PCS; the hostile cases expect 193
    // or 194 otherwise.
    d.streams.push_back(PfaffStreamOf(v, r, &start, &end));
    if (d.streams.back() != 0) continue;
    d.pcs.emplace_back();
    BuildPfaffPcs(v, r, start, end, colours, &d.pcs.back());
  }
  return d;
}

}  // namespace

TEST(Pfaff7570Decode, RoundTripKeepsEveryNeedlePosition) {
  // Short and long stitches, a jump, a lock stitch and two colours.
  const NeedlePath path = cardtest::Path({{10, 10, true, 0}, {40, 25}, {40, 25}, {300, -200}, {-90, 400, true, 1},
                                          {-50, 380, false, 1}, {-49, 381, false, 1}},
                                         {{200, 0, 0}, {0, 0, 200}});
  // This design is laid out second, after the one-colour "first", so its record is group 1, number
  // 2.
  const PfaffDesign d = Convert(path);
  const Card c = Lay({Convert(Rectangle(100, 100, Colours(1)), "first"), d});
  ASSERT_EQ(c.message, 0);
  const Decoded out = Decode(c.image);
  ASSERT_TRUE(out.planned);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(out.records[1].group, 1u);
  EXPECT_EQ(out.records[1].number, 2u);
  ASSERT_EQ(out.pcs.size(), 2u);
  const Bytes& pcs = out.pcs[1];
  EXPECT_EQ(cardtest::Slice(pcs, 0, 4), Of({0x32, 0x02, 0x10, 0x00}));  // below 800 x 800: the small hoop
  EXPECT_EQ(cardtest::Slice(pcs, 4, 8), Of({200, 0, 0, 0, 0, 0, 200, 0}));  // the stream's colour table
  const std::vector<PcsRecord> r = Records(pcs);
  const int32_t w = path.maxx - path.minx, h = path.maxy - path.miny;
  size_t at = 0;
  int64_t block = -1;
  // x spans -90 to 300, so w is 390. The first point, x 10, is expected at ((10 + 90) - 195) * 0.6
  // = -57.
  for (const NeedlePoint& p : path.points) {
    // Each change of block must appear as a type-3 record carrying the block number before that
    // block's first stitch.
    if (p.block != block) {
      block = p.block;
      ASSERT_LT(at, r.size());
      EXPECT_EQ(r[at].type, 3);
      EXPECT_EQ(r[at++].x, int32_t(p.block));
    }
    ASSERT_LT(at, r.size());
    // Sixths of a millimetre around the design's centre, y upwards: within one unit.
    const double ux = ((p.x - path.minx) - w / 2.0) * 0.6, uy = ((path.maxy - p.y) - h / 2.0) * 0.6;
    EXPECT_LE(std::abs(r[at].x - ux), 1.0) << at;
    EXPECT_LE(std::abs(r[at].y - uy), 1.0) << at;
    EXPECT_EQ(r[at++].type, p.jump ? 1 : 0);
  }
  // No record may be left over after the path's points.
  EXPECT_EQ(at, r.size());
  // A one-colour small design: hoop byte 1 gives PCS hoop 2.
  EXPECT_EQ(out.pcs[0][1], 2);
  uint8_t own[64];
  for (int i = 0; i < 64; ++i) own[i] = uint8_t(i + 100);
  EXPECT_EQ(Decode(c.image, own).pcs[0][4 + 4], 104);  // entry 1 kept from the given table
}

TEST(Pfaff7570Decode, HostileImages) {
  const Card good = Lay({Convert(Rectangle(100, 100, Colours(2)))});
  ASSERT_EQ(good.message, 0);
  // e is the entry. The stream starts after 1 + 2 pictures of 288 bytes, since two colours give
  // three pictures.
  const size_t e = 3184, stream = 3304 + 3 * 288;
  const struct {
    const char* name;
    std::function<void(Bytes&)> change;
    bool planned;
    std::vector<int> streams;
  } cases[] = {
      {"good", [](Bytes&) {}, true, {0}},
      {"card block erased", [](Bytes& b) { b[128] = b[129] = b[130] = 0xFF; }, false, {}},
      {"count 255 marks no list", [](Bytes& b) { b[128 + 55] = 255; }, true, {}},
      {"empty address ends the group", [](Bytes& b) { b[856] = b[857] = b[858] = 0xFF; }, true, {}},
      {"bank below 0x10", [](Bytes& b) { b[856] = 0x0F; }, true, {}},
      {"window below 0x8000", [](Bytes& b) { b[857] = 0x70; }, true, {}},
      {"address past the image", [](Bytes& b) { b[856] = 0x30; }, true, {}},
      {"not a design record", [e](Bytes& b) { b[e] = 'x'; }, true, {}},
      {"stream start past the image", [e](Bytes& b) { b[e + 19] = 0x40; }, true, {194}},
      {"stream end before its start", [e](Bytes& b) { b[e + 22] = 0x80, b[e + 23] = 0; }, true, {194}},
      {"stream end in no bank", [e](Bytes& b) { b[e + 22] = 0x10; }, true, {194}},
      {"no start mark", [stream](Bytes& b) { b[stream] = 0; }, true, {193}},
      {"image cut inside the entry", [e](Bytes& b) { b.resize(e + 20); }, true, {194}},
      {"image cut inside the stream", [stream](Bytes& b) { b.resize(stream + 4); }, true, {194}},
      {"image cut inside the card block", [](Bytes& b) { b.resize(150); }, false, {}},
      {"stream cut short by its end address", [e](Bytes& b) { b[e + 23] = uint8_t(b[e + 23] - 20); }, true, {0}},
  };
  // Each case edits a copy of the good image. planned says whether the card block could be read,
  // and streams lists PfaffStreamOf's result per record found, empty when no record was found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = good.image;
    c.change(image);
    const Decoded d = Decode(image);
    EXPECT_EQ(d.planned, c.planned);
    EXPECT_EQ(d.streams, c.streams);
    // Every PCS built, even from a cut stream, must be exactly as long as its record count at 68
    // says.
    for (const Bytes& pcs : d.pcs) EXPECT_EQ(pcs.size(), 70 + 9 * cardtest::U16(pcs, 68));
  }
  // An untouched laid-out image is recognised with result 0.
  EXPECT_EQ(RecognisePfaff7570(svx::ByteView{good.image.data(), good.image.size()}), 0);
}
