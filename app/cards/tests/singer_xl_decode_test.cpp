// The Singer XL decoders' pure parts: stream ends and scans, the Huffman code, the XL100 walk
// over its tables and the XL1000 directory, on images laid out in the tests.
#include <gtest/gtest.h>

#include <functional>

#include "cards/singer_xl_image.h"
#include "support/card_images.h"

using namespace svx::cards;
using namespace decoderimages;

namespace {

svx::ByteView View(const Bytes& b) { return {b.data(), b.size()}; }

std::vector<Xl100Design> Plan(const Bytes& image) {
  Xl100Card card;
  EXPECT_EQ(PlanXl100(View(image), &card), nullptr);
  return card.designs;
}

struct Job {
  uint32_t design, list, first, parts;
  bool operator==(const Xl100Design& d) const {
    return design == d.design && list == d.list && first == d.first && parts == d.parts;
  }
};

void ExpectJobs(const std::vector<Xl100Design>& got, const std::vector<Job>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(want[i] == got[i]) << "job " << i;
}

}  // namespace

TEST(SingerXlDecode, RecognisesTheModelByte) {
  Bytes image(100, 0);
  EXPECT_EQ(RecogniseXL100(View(image)), -1);
  EXPECT_EQ(RecogniseXL1000(View(image)), -1);
  PutText(image, 96, "BUG");
  EXPECT_EQ(RecogniseXL100(View(image)), -1);
  EXPECT_EQ(RecogniseXL1000(View(image)), 0);
  image[99] = 3;
  EXPECT_EQ(RecogniseXL100(View(image)), 0);
  EXPECT_EQ(RecogniseXL1000(View(image)), -1);
  EXPECT_EQ(RecogniseXL1000(svx::ByteView{image.data(), 99}), -1);  // no byte 99: neither
  EXPECT_EQ(RecogniseXL100(svx::ByteView{image.data(), 99}), -1);
}

TEST(SingerXlDecode, StreamEndIsAWordFromTheStart) {
  const Bytes s = {0x00, 0x80, 0xFD, 0x00, 0x80, 0xFD, 0x11};
  EXPECT_EQ(XlStreamLength(View(s), 0), 6u);  // 80 FD at an odd distance is not the end
  EXPECT_EQ(XlStreamLength(View(s), 1), 2u);
  EXPECT_EQ(XlStreamLength(View(s), 5), 0u);  // no end before the image's
  EXPECT_EQ(XlStreamLength(View(s), 40), 0u);
}

TEST(SingerXlDecode, ScanMeasuresEveryRecordKind) {
  const struct {
    const char* name;
    Bytes stream;
    XlScan want;
  } cases[] = {
      {"every kind", XlStream(), {.width = 37, .height = 26, .colours = 4, .stitches = 9}},
      {"empty", {}, {.width = 0, .height = 0, .colours = 1, .stitches = 0}},
      {"4-byte change moves", {0x80, 0x2A, 0x10, 0x20, 0x80, 0xFD}, {.width = 16, .height = 32, .colours = 2, .stitches = 2}},
      {"unknown code stepped over", {0x80, 0x55, 0x05, 0x06, 0x80, 0xFD}, {.width = 5, .height = 6, .colours = 1, .stitches = 1}},
      {"cut move", {0x01, 0x01, 0x80, 0x80, 0x05}, {.width = 1, .height = 1, .colours = 1, .stitches = 1}},
      {"stops at the end", {0x80, 0xFD, 0x40, 0x40}, {.width = 0, .height = 0, .colours = 1, .stitches = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const XlScan s = ScanXlStream(View(c.stream));
    EXPECT_EQ(s.width, c.want.width);
    EXPECT_EQ(s.height, c.want.height);
    EXPECT_EQ(s.colours, c.want.colours);
    EXPECT_EQ(s.stitches, c.want.stitches);
  }
}

TEST(SingerXlDecode, HuffmanThreeLeafExample) {
  // Tree 1 0 A 1 0 B 0 C gives A = 0, B = 10, C = 11; data 0 11 10 is A C B.
  BitWriter w;
  for (auto [bits, count] : std::vector<std::pair<uint32_t, int>>{
           {1, 1}, {0, 1}, {'A', 8}, {1, 1}, {0, 1}, {'B', 8}, {0, 1}, {'C', 8}, {0b01110, 5}})
    w.put(bits, count);
  const Bytes image = w.bytes;
  std::vector<uint8_t> out;
  ASSERT_TRUE(DecodeXlHuffman(View(image), 0, 3, &out));
  EXPECT_EQ(out, (Bytes{'A', 'C', 'B'}));
}

TEST(SingerXlDecode, HuffmanRoundTripsEncodedStreams) {
  Bytes varied;
  for (int i = 0; i < 3000; ++i) varied.push_back(uint8_t((i * i) % 251 + (i % 7 == 0 ? 3 : 0)));
  Bytes everyValue;
  for (int i = 0; i < 512; ++i) everyValue.push_back(uint8_t(i));
  for (const Bytes& data : {XlStream(), varied, everyValue}) {
    Bytes image = {0xAA, 0xBB};
    const Bytes coded = HuffEncode(data);
    image.insert(image.end(), coded.begin(), coded.end());
    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeXlHuffman(View(image), 2, uint32_t(data.size()), &out));
    EXPECT_EQ(out, data);
  }
}

TEST(SingerXlDecode, HostileHuffmanCodesAreRefused) {
  auto tree = [](int leaves) {  // a left-leaning chain: codes 0, 10, 110, ...
    BitWriter w;
    for (int i = 0; i < leaves - 1; ++i) w.put(1), w.put(0), w.put(uint32_t(i), 8);
    w.put(0), w.put(0xEE, 8);
    return w;
  };
  auto balanced = [](int leaves) {  // a full tree of `leaves` leaves, the shape of a heap
    BitWriter w;
    std::function<void(int)> node = [&](int at) {
      if (at >= leaves - 1) return w.put(0), w.put(uint32_t(at), 8);
      w.put(1), node(2 * at + 1), node(2 * at + 2);
    };
    node(0);
    w.put(0, 32);
    return w;
  };
  BitWriter single;
  single.put(0), single.put(0x41, 8), single.put(0, 16);
  BitWriter ok = tree(32);  // the longest codes allowed: 31 bits
  ok.put(0, 8);
  const Bytes six = tree(6).bytes;
  const struct {
    const char* name;
    Bytes image;
    uint32_t length;
    bool decodes;
  } cases[] = {
      {"31-bit codes", ok.bytes, 8, true},
      {"32-bit codes", tree(33).bytes, 1, false},
      {"300 leaves", balanced(300).bytes, 1, false},
      {"256 leaves", balanced(256).bytes, 4, true},
      {"single leaf", single.bytes, 4, false},
      {"tree cut short", Bytes(six.begin(), six.begin() + 3), 1, false},
      {"data cut short", tree(3).bytes, 64, false},
      {"length past the bits", tree(3).bytes, 0xFFFFFF, false},
      {"empty", {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    EXPECT_EQ(DecodeXlHuffman(View(c.image), 0, c.length, &out), c.decodes);
    EXPECT_LE(out.size(), c.length);
  }
}

TEST(SingerXlDecode, Xl100BankedWalk) {
  Xl100Spec s;
  s.layout = 2;
  s.designs.resize(3);
  s.designs[0].row[0] = 0;   // one part
  s.designs[1].row[3] = 2;   // three parts
  s.designs[1].row[5] = 1;
  // design 2 holds only empty places: one part
  s.lists = {{0, 1, 4}, {0, 7, 0}};
  const auto jobs = Plan(Xl100Image(s));
  // Bank 1 indices of 0 are empty places; bank 0 keeps index 0.
  ExpectJobs(jobs, {{0, 0, 0, 1}, {1, 0, 1, 3}, {2, 0, 4, 1}, {1, 1, 7, 3}});
}

TEST(SingerXlDecode, Xl100GroupedWalkAndLog) {
  Xl100Spec s;
  s.layout = 1;
  s.designs.resize(2);
  s.designs[0].row[0] = 5, s.designs[0].row[1] = 9;
  s.designs[0].counts = Bytes(256, 0);
  s.designs[0].counts[5] = 2, s.designs[0].counts[9] = 255;  // (2 + 255) mod 256 parts
  // design 1 holds only empty places: no part
  s.lists.resize(16);
  s.lists[0] = {0, 3};
  s.lists[9] = {0, 6};  // index 0 outside the first list is an empty place
  const auto jobs = Plan(Xl100Image(s));
  ExpectJobs(jobs, {{0, 0, 0, 1}, {1, 0, 3, 0}, {1, 9, 6, 0}});
  EXPECT_EQ(Xl100LogLine(jobs[2]), "01:09 0060,00\n");
}

TEST(SingerXlDecode, Xl100TablesOutsideTheImage) {
  Xl100Spec s;
  s.designs.resize(2);
  s.lists = {{1, 2}, {}};
  const Bytes good = Xl100Image(s, 0xC000);  // a card that ends behind its part entries
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = good;
    for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  Xl100Card card;
  EXPECT_NE(PlanXl100(View(with(64, {3})), &card), nullptr);          // layout
  EXPECT_NE(PlanXl100(View(with(80, {0xFF, 0xFF})), &card), nullptr);  // T
  EXPECT_NE(PlanXl100(View(with(kXlTable, {0xFF, 0xFF})), &card), nullptr);  // N
  EXPECT_NE(PlanXl100(svx::ByteView{good.data(), kXlTable + 5}, &card), nullptr);
  // A row outside drops its design; a list outside is absent.
  EXPECT_EQ(Plan(with(kXlTable + 0x20, {0xF8, 0xFF})).size(), 1u);
  EXPECT_EQ(Plan(with(kXlLists, {0xFF, 0xFF})).size(), 0u);
  // The largest count reads rows and lists that are not there: designs of rows that are
  // readable come out, and only those.
  for (const Xl100Design& d : Plan(with(kXlTable + 0x10, {0xFF}))) EXPECT_LT(d.design, 255u);
  // A part entry outside the image has no streams.
  uint32_t a = 0, b = 0;
  EXPECT_FALSE(Xl100PartStreams(View(good), {.first = 0xFFFF}, 0, &a, &b));
  EXPECT_FALSE(Xl100PartStreams(View(good), {.first = 0xFF}, 1, &a, &b));
  EXPECT_TRUE(Xl100PartStreams(View(good), {.first = 0xFF}, 0, &a, &b));
}

TEST(SingerXlDecode, Xl1000Directories) {
  const Bytes plain = Xl1000Image({XlStream(0), XlStream(1), XlStream(2)}, false, {true, false, true});
  Xl1000Card card;
  ReadXl1000Directory(View(plain), &card);
  EXPECT_FALSE(card.coded);
  ASSERT_EQ(card.entries.size(), 3u);  // the entry without a design still counts
  EXPECT_FALSE(card.entries[1].holdsDesign);
  std::vector<uint8_t> stream;
  ASSERT_TRUE(Xl1000Stream(View(plain), card, card.entries[2], &stream));
  EXPECT_EQ(stream, XlStream(2));

  const Bytes coded = Xl1000Image({XlStream(0), XlStream(4)}, true);
  ReadXl1000Directory(View(coded), &card);
  EXPECT_TRUE(card.coded);
  ASSERT_EQ(card.entries.size(), 2u);
  ASSERT_TRUE(Xl1000Stream(View(coded), card, card.entries[1], &stream));
  EXPECT_EQ(stream, XlStream(4));

  Bytes none = plain;
  Put24be(none, 0x20004, 0xFFFFFF);
  ReadXl1000Directory(View(none), &card);
  EXPECT_TRUE(card.entries.empty());
  // A directory cut inside an entry ends there; a stream without its end is not read.
  ReadXl1000Directory(svx::ByteView{plain.data(), 0x20004 + 32 + 20}, &card);
  EXPECT_EQ(card.entries.size(), 1u);
  Bytes endless = plain;
  std::fill(endless.begin() + 0x22000, endless.end(), 0x01);
  ReadXl1000Directory(View(endless), &card);
  EXPECT_FALSE(Xl1000Stream(View(endless), card, card.entries[0], &stream));
}
