// The Janome 10000 sector walk on card images laid out in the tests.
#include <gtest/gtest.h>

#include "cards/janome10000_image.h"
#include "support/card_images.h"

using namespace svx::cards;
using namespace decoderimages;

namespace {

svx::ByteView View(const Bytes& b, size_t size = SIZE_MAX) { return {b.data(), std::min(size, b.size())}; }

void ExpectFiles(const Janome10000Card& card, const std::vector<J10kExpected>& expected) {
  ASSERT_EQ(card.files.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(card.files[i].name, expected[i].name);
    EXPECT_EQ(card.files[i].extension, expected[i].ext);
    EXPECT_EQ(card.files[i].bytes, expected[i].bytes);
  }
}

}  // namespace

TEST(Janome10000Decode, WalksTwoFilesInEitherByteOrder) {
  std::vector<J10kExpected> expected;
  const Bytes image = J10kImage(&expected);
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "word-swapped" : "as read");
    const Bytes card = swapped ? WordSwapped(image) : image;
    const Bytes before = card;
    EXPECT_EQ(RecogniseJanome10000(View(card)), 0);
    EXPECT_EQ(Janome10000Swapped(View(card)), swapped);
    Janome10000Card out;
    DecodeJanome10000(View(card), &out);
    // The skip sector, the block's first sector and the closing copies stay out; the walk
    // stops at the end mark before NEVER.PTN; only the PTN file counts.
    ExpectFiles(out, expected);
    EXPECT_EQ(out.designs, 1u);
    EXPECT_EQ(out.stitches, 1234u);
    EXPECT_EQ(card, before);  // the caller's image is never swapped in place
  }
}

TEST(Janome10000Decode, ByteOrderTest) {
  const struct {
    const char* text;
    bool swapped;
  } cases[] = {{"JANOME\0", false}, {"janome\0", false}, {"JANOMEX", true}, {"xNAMOxx", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes image(66060, 0);
    PutText(image, 66051, std::string(c.text, 7));
    EXPECT_EQ(Janome10000Swapped(View(image)), c.swapped);
  }
}

TEST(Janome10000Decode, ShortImageEndsTheWalkAtItsEnd) {
  std::vector<J10kExpected> expected;
  const Bytes image = J10kImage(&expected);
  // Cut inside NOTES' last data sector: that sector is not copied, nothing past the end is read.
  Janome10000Card out;
  const Bytes cut(image.begin(), image.begin() + 0x20300);
  DecodeJanome10000(View(cut), &out);
  expected[1].bytes.resize(512);
  ExpectFiles(out, expected);

  // A 128 KB dump and its swapped form (the swap covers only what exists).
  const Bytes dump(image.begin(), image.begin() + 0x20000);
  Janome10000Card plain, swapped;
  DecodeJanome10000(View(dump), &plain);
  DecodeJanome10000(View(WordSwapped(dump)), &swapped);
  ASSERT_EQ(plain.files.size(), 2u);
  EXPECT_EQ(plain.files[1].bytes.size(), 512u);
  ASSERT_EQ(swapped.files.size(), 2u);
  EXPECT_EQ(swapped.files[1].bytes, plain.files[1].bytes);
}

TEST(Janome10000Decode, HostileImagesStayInside) {
  const Bytes good = J10kImage();
  Bytes volumes(0x100000, 0);  // every sector a volume record: the index grows past any sector
  for (size_t p = 0x10000; p < volumes.size(); p += 512) J10kDirectory(volumes, p, {});
  PutText(volumes, 66051, std::string("JANOME\0", 7));
  Bytes letters(0x100000, 'A');  // long-name records everywhere, none ending in PTN or INF
  Bytes chains(0x100000, 0);     // records that all read "PTN" at 8, sector after sector
  PutText(chains, 66051, std::string("JANOME\0", 7));
  for (size_t p = 0x30000; p < 0x40000; p += 64) PutText(chains, p, "AxxxxxxxPTN");
  const struct {
    const char* name;
    const Bytes* image;
    size_t size;
  } cases[] = {
      {"empty", &good, 0},          {"signature only", &good, 66058}, {"odd length", &good, 0x10C01},
      {"inside a record", &good, 0x10640}, {"inside a sector", &good, 0x10D00}, {"volumes", &volumes, SIZE_MAX},
      {"letters", &letters, SIZE_MAX},     {"chains", &chains, SIZE_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy: the sanitizer build sees any read past the image.
    const Bytes exact(c.image->begin(), c.image->begin() + long(std::min(c.size, c.image->size())));
    Janome10000Card out;
    DecodeJanome10000(View(exact), &out);
    size_t total = 0;
    for (const auto& f : out.files) total += f.bytes.size();
    EXPECT_LE(total, exact.size());  // every sector is copied at most once
  }
}

TEST(Janome10000Decode, IndexFoldsAfterTwentyFourFiles) {
  // No volume records: file i is record i of its directory run, until the index passes 23 and
  // drops to 16. Each file: its directory run, a data sector three sectors on, then a closing
  // sector whose record (index mod 8) repeats it.
  Bytes image(0x100000, 0);
  PutText(image, 66051, std::string("JANOME\0", 7));
  size_t p = 0x10400;
  for (uint32_t i = 0; i < 25; ++i, p += 0xA00) {
    const uint32_t k = i < 24 ? i : 16;
    const Bytes current = J10kRecord("F" + std::to_string(i), "PTN");
    for (uint32_t j = 0; j < k; ++j) Put(image, p + 64 * j, J10kRecord("OLD", "PTN"));
    Put(image, p + 64 * k, current);
    J10kData(image, p + 0x600, uint8_t(0x40 + i));
    for (uint32_t j = 0; j < 8; ++j) Put(image, p + 0x800 + 64 * j, j == k % 8 ? current : J10kRecord("OLD", "PTN"));
  }
  Janome10000Card out;
  DecodeJanome10000(View(image), &out);
  ASSERT_EQ(out.files.size(), 25u);
  EXPECT_EQ(out.files[24].name, "F24");
  EXPECT_EQ(out.files[24].bytes, Bytes(512, 0x40 + 24));
  EXPECT_EQ(out.designs, 25u);
}
