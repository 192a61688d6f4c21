// The Happy card: layout bytes at their offsets, the room of the card, the colour walk, the
// picture turn, compile and decode back, hostile images, and the procedures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cards/card_data.h"
#include "cards/card_designs.h"
#include "design/bit_picture.h"
#include "support/happy_images.h"
#include "procedure_fixture.h"

using namespace svx::cards;
using cardtest::countOccurrences;
using cardtest::record;
using happyimages::Bytes;
using happyimages::Epl;
using happyimages::Image;

namespace {

// Big-endian readers: the first byte is the most significant, so the bytes 00 10 00 read as 4096.
uint32_t U24(const Bytes& b, size_t at) { return uint32_t(b[at]) << 16 | uint32_t(b[at + 1]) << 8 | b[at + 2]; }
uint32_t U16(const Bytes& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }

// Copies the image into a buffer of its own and passes a view exactly image.size() long. The
// record count is dropped, so only success or failure is checked.
bool Decode(const Bytes& image, uint32_t i, Bytes* epl) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size() + 1]);
  std::copy(image.begin(), image.end(), exact.get());
  uint32_t records = 0;
  return DecodeHappyDesign(svx::ByteView{exact.get(), image.size()}, i, epl, &records);
}

// Lays the designs out into a zeroed buffer of the given capacity and returns the message code,
// which is 0 on success.
int Layout(const std::vector<Bytes>& epls, size_t capacity, HappyLayoutResult* out) {
  Bytes image(capacity, 0);
  return LayoutHappyImage(happyimages::Designs(epls), svx::ByteSpan{image.data(), image.size()}, out);
}

}  // namespace

TEST(HappyLayout, DirectoryBlocksAndColourEntries) {
  const Bytes a = Epl(1, 5), b = Epl(2, 3, 9);
  const Bytes img = Image({a, b});
  ASSERT_FALSE(img.empty());
  // The header text includes its NUL bytes, so it is compared as a 9-byte string.
  EXPECT_EQ(std::string(img.begin(), img.begin() + 9), std::string("HAPPY\0OG\0", 9));
  EXPECT_EQ(img[9], 2);
  const uint8_t first[] = {0xFA, 0x01, 0x01}, second[] = {0x00, 0x00, 0x02};
  EXPECT_TRUE(std::equal(first, first + 3, img.begin() + 10));
  // The first directory entry, three tag bytes followed by a 24-bit address, points to the first
  // block at 4096.
  EXPECT_EQ(U24(img, 13), 4096u);
  EXPECT_TRUE(std::equal(second, second + 3, img.begin() + 16));
  // Block A is the 37-byte block header, then the two 504-byte pictures, then the EPL's stream,
  // which is the EPL without its 32-byte header, one 12-byte colour entry and its pictures.
  const size_t blockA = 24 + 13 + 504 * 2 + (a.size() - 32 - 12 - 504 * 2);
  EXPECT_EQ(U24(img, 19), 4096 + blockA);
  EXPECT_EQ(U16(img, 22), 0u);
  // The 24-bit value at 24 is the total length of the image.
  EXPECT_EQ(U24(img, 24), img.size());
  // Block of the one-colour design: S = 1 jump (2 records) + 5 stitches + colour and end records.
  const size_t B = 4096;
  EXPECT_EQ(img[B], 1);
  EXPECT_EQ(img[B + 1], 1);
  EXPECT_EQ(U16(img, B + 2), 12u);       // field 3
  EXPECT_EQ(U16(img, B + 4), 40u);       // field 2
  EXPECT_EQ(U16(img, B + 6), 0xFFEEu);   // minus field 7
  EXPECT_EQ(U16(img, B + 8), 0xFFF6u);   // minus field 6
  EXPECT_EQ(U24(img, B + 10), 10u);
  // The pictures follow the 24 + 13 byte block header, and the stream follows the two pictures.
  const size_t pictures = B + 24 + 13, stream = pictures + 2 * 504;
  EXPECT_EQ(U24(img, B + 13), stream);
  EXPECT_EQ(U24(img, B + 16), pictures);
  EXPECT_EQ(U24(img, B + 24), stream);
  EXPECT_EQ(U24(img, B + 27), pictures + 504);
  // n: 2 for the colour record, 2 for the jump, 5 stitches and the end record.
  EXPECT_EQ(U16(img, B + 30), 10u);
  EXPECT_EQ(img[B + 32], 30);
  EXPECT_EQ(img[B + 33], 20);
  EXPECT_EQ(img[B + 34], 10);
  EXPECT_EQ(U16(img, B + 35), 1u);
  // The second design's second colour starts 2n bytes after its first.
  const size_t B2 = U24(img, 19);
  EXPECT_EQ(U24(img, B2 + 24 + 13) - U24(img, B2 + 24), 2 * U16(img, B2 + 30));
}

// The block is longer than its EPL by C - 8 bytes, and the room is checked on the block.
TEST(HappyLayout, RoomOfTheCardAndCounts) {
  const Bytes eight = Epl(8), nine = Epl(9);
  // With 8 colours the block is exactly as long as the EPL, and with 9 colours it is one byte
  // longer.
  const size_t blockEight = eight.size(), blockNine = nine.size() + 1;
  const struct {
    const char* name;
    std::vector<Bytes> epls;
    size_t capacity;
    int message;
  } cases[] = {
      {"8 colours, exact fit", {eight}, 4096 + blockEight, 0},
      {"8 colours, one byte short", {eight}, 4096 + blockEight - 1, kMsgCardFull},
      {"9 colours, exact fit", {nine}, 4096 + blockNine, 0},
      {"9 colours: the EPL fits, the block does not", {nine}, 4096 + blockNine - 1, kMsgCardFull},
      {"255 designs", std::vector<Bytes>(255, Epl(1, 1)), 0x80000, 0},
      {"256 designs", std::vector<Bytes>(256, Epl(1, 1)), 0x80000, kMsgTooManyDesigns},
      {"no designs", {}, 0x80000, kMsgNoDesigns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HappyLayoutResult out;
    EXPECT_EQ(Layout(c.epls, c.capacity, &out), c.message);
    // Only a single design that fits exactly fills the card, so cardSize is checked against the
    // capacity only then.
    if (c.message == 0 && c.epls.size() == 1) {
      EXPECT_EQ(out.cardSize, c.capacity);
    }
  }
  EXPECT_EQ(HappyCapacity("28f020"), 262144u);
  EXPECT_EQ(HappyCapacity("29C010"), 131072u);
  EXPECT_EQ(HappyCapacity("29F016"), 2097152u);
  // Chip names are matched without regard to case, and any name not known falls back to 1 MB.
  EXPECT_EQ(HappyCapacity("anything"), 1048576u);
}

TEST(HappyLayout, ColourWalkIsBoundedByTheStream) {
  const Bytes good = Epl(2, 3);
  // An offset counted back from the end of the good EPL, used to put a record of unknown code
  // inside its stream.
  const size_t stream = good.size() - (4 + 4 + 6 + 2) - (4 + 6 + 2);
  auto patched = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  const struct {
    const char* name;
    Bytes epl;
    int message;
  } cases[] = {
      {"good", good, 0},
      {"no end record", patched(good.size() - 2, 0x01), kMsgNotRecognised},
      {"fewer colours than announced", patched(4, 3), kMsgNotRecognised},
      {"a record of unknown code", patched(stream + 8, 0x83), kMsgNotRecognised},
      {"stream past the file", patched(0, 200), kMsgNotRecognised},
      {"header only", Bytes(good.begin(), good.begin() + 32), kMsgNotRecognised},
      {"no colours", patched(4, 0), kMsgNotRecognised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so any read past the EPL's end leaves the allocation.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.epl.size()]);
    std::copy(c.epl.begin(), c.epl.end(), exact.get());
    EplDesign d;
    EXPECT_EQ(ReadEplDesign(svx::ByteView{exact.get(), c.epl.size()}, &d), c.message);
  }
}

// Pixel (0, 0) of the 56 x 16 picture is pixel (15, 0) of the 16 x 56 card picture, and comes back.
TEST(HappyLayout, PicturesTurnAQuarterAndBack) {
  Bytes epl = Epl(1);
  const size_t small = 32 + 12 + 392;
  // Zeroes both pictures so that the single set bit below is the only one in them.
  std::fill(epl.begin() + 32 + 12, epl.begin() + 32 + 12 + 2 * 504, 0);
  epl[small] = 0x80;
  const Bytes img = Image({epl});
  svx::BitPicture card = svx::MakeBitPicture(16, 56);
  // The same offset 392 taken inside the card's first picture, which follows the 37-byte block
  // header.
  const size_t onCard = 4096 + 24 + 13 + 392;
  // A 16 × 56 one-bit picture takes 896 bits, which is 112 bytes.
  std::copy(img.begin() + long(onCard), img.begin() + long(onCard) + 112, card.bits.begin());
  EXPECT_TRUE(card.get(15, 0));
  EXPECT_EQ(std::count_if(card.bits.begin(), card.bits.end(), [](uint8_t b) { return b != 0; }), 1);
  Bytes back;
  ASSERT_TRUE(Decode(img, 0, &back));
  EXPECT_EQ(back, epl);
}

TEST(HappyDecode, EplComesBackByteForByte) {
  const std::vector<Bytes> epls = {Epl(1, 5), Epl(9, 2, 3), Epl(3, 40, 7)};
  const Bytes img = Image(epls);
  // 0 means the image is recognised.
  EXPECT_EQ(RecogniseHappy(svx::ByteView{img.data(), img.size()}), 0);
  for (uint32_t i = 0; i < epls.size(); ++i) {
    Bytes back;
    ASSERT_TRUE(Decode(img, i, &back));
    EXPECT_EQ(back, epls[i]) << i;
  }
}

TEST(HappyDecode, HostileImagesReadNothingOutside) {
  const Bytes good = Image({Epl(2), Epl(1)});
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> patches) {
    Bytes b = good;
    for (auto [at, v] : patches) b[at] = v;
    return b;
  };
  const size_t B = 4096;
  const struct {
    const char* name;
    Bytes image;
    uint32_t entry;
  } cases[] = {
      {"empty", {}, 0},
      {"short image", Bytes(good.begin(), good.begin() + 20), 0},
      {"block address past the end", with({{13, 0xFF}}), 0},
      {"24-bit record count at its maximum", with({{B + 10, 0xFF}, {B + 11, 0xFF}, {B + 12, 0xFF}}), 0},
      {"colours at their maximum", with({{B + 1, 0xFF}}), 0},
      {"picture address past the end", with({{B + 16, 0x7F}}), 0},
      {"stream address past the end", with({{B + 13, 0x7F}}), 0},
      {"colour record past the end", with({{B + 24, 0x7F}}), 0},
      {"entry beyond the directory", Bytes(good.begin(), good.begin() + 4200), 200},
      {"block cut off", Bytes(good.begin(), good.end() - 10), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes epl;
    EXPECT_FALSE(Decode(c.image, c.entry, &epl));
    // A failed decode must also leave the output empty, not partly filled.
    EXPECT_TRUE(epl.empty());
  }
}

namespace {

struct HappyProcedures : cardtest::FamilyProcedures {
  HappyProcedures() : FamilyProcedures(9, "=ProcessHappyCard", "hread") {}
};

}  // namespace

TEST_F(HappyProcedures, CompileAndDecodeBack) {
  const std::vector<Bytes> epls = {Epl(2, 4), Epl(1, 9, 5)};
  cardtest::SetDesignList(data, {cardtest::WriteDesign("a.epl", epls[0]), cardtest::WriteDesign("b.epl", epls[1])});
  ASSERT_EQ(frmDoProcedure(0, "=Compile29F040", temp, data), 1) << record();
  const Bytes image = cardtest::TakeImage(data);
  ASSERT_EQ(image.size(), 524288u);
  // The stitches are the EPL bytes left after the fixed header, colour entries and pictures,
  // halved because a record takes two bytes.
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), int32_t(epls[0].size() + epls[1].size()) / 2 -
                                                   int32_t(32 + 12 * 2 + 504 * 3 + 32 + 12 + 504 * 2) / 2);
  ASSERT_EQ(Decode(image), 1) << record();
  EXPECT_EQ(cardtest::ReadFile(dir + "/h001.epl"), epls[0]);
  EXPECT_EQ(cardtest::ReadFile(dir + "/h002.epl"), epls[1]);
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 2);
  EXPECT_EQ(quibGetNumeric(data, "ReadIndex"), 34);

  // A block that leaves the card is left out with its message; the others are written.
  Bytes broken = image;
  // Byte 19 is the high byte of the second design's block address, so 0x7F sends that block past
  // the card. Only h001.epl is written, and nPats becomes 1.
  broken[10 + 6 + 3] = 0x7F;
  // The folder is emptied so the existence checks see only what this decode wrote.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(Decode(broken), 1);
  EXPECT_EQ(countOccurrences("outside the card"), 1u) << record();
  EXPECT_TRUE(std::filesystem::exists(dir + "/h001.epl"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/h002.epl"));
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 1);
}

TEST_F(HappyProcedures, RefusalsShowTheirMessageAndHandNothingOver) {
  Bytes noEnd = Epl(1);
  // Replaces the end record, so the colour walk never finds its end and the file is refused.
  noEnd[noEnd.size() - 2] = 0x01;
  const struct {
    const char* name;
    std::vector<std::string> files;
    const char* shown;
  } cases[] = {
      {"colour walk without its end", {cardtest::WriteDesign("n.epl", noEnd)}, "n.epl is not a design"},
      {"256 designs", std::vector<std::string>(256, cardtest::WriteDesign("g.epl", Epl(1, 1))), "Too many designs"},
      {"no designs", {}, "no designs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSizeRefused(c.files, c.shown);
  }
}
