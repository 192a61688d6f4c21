// The Artista card image: the compile over a byte span checked at named offsets, capacity, the
// design form read back through the slots into PEC, and hostile images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "cards/artista_image.h"
#include "support/card_builders.h"
#include "design/pec_route.h"
#include "support/needle_paths.h"

using namespace svx::cards;
using cardtest::Bytes;
using cardtest::Colours;
using cardtest::Rectangle;
using svx::StoreBe32;

namespace {

// Reads the big-endian 32-bit value at byte offset `at`, going through ByteView so the test uses
// the same reader as the card code.
uint32_t Be32(const Bytes& b, size_t at) { return svx::ByteView{b.data(), b.size()}.u32be(at); }
// Copies exactly `n` bytes from offset `at` into a string, NULs included, so the expected strings
// also check each field's terminator and padding.
std::string Text(const Bytes& b, size_t at, size_t n) { return std::string(b.begin() + long(at), b.begin() + long(at + n)); }

// Result of one layout run: the image buffer, the layout output, and the returned message code,
// which is 0 on success.
struct Card {
  Bytes image;
  ArtistaLayoutResult out;
  int message = 0;
};

// Sizes the buffer to the chip's capacity and fills it with 0xFF before laying out, so any byte
// the layout leaves alone reads as 0xFF; the tests rely on this to see slot padding. The chip type
// defaults to 29F040.
Card Lay(const std::vector<ArtistaDesign>& designs, const ArtistaInfo& info = {}, const char* type = "29F040") {
  Card c;
  c.image.assign(ArtistaChipOf(type).capacity, 0xFF);
  c.message = LayoutArtistaImage(designs, info, type, svx::ByteSpan{c.image.data(), c.image.size()}, &c.out);
  return c;
}

// Fills a design with `bytes` bytes of 0x11. Because a slot carries 252 data bytes, such a design
// takes (bytes + 251) / 252 slots; for example, 600 bytes need 3.
ArtistaDesign Sized(size_t bytes, const std::string& name = "d") {
  ArtistaDesign d;
  d.name = name;
  d.data.assign(bytes, 0x11);
  return d;
}

// Converts a needle path into an Artista design. The converter's return value is not checked here.
ArtistaDesign Convert(const NeedlePath& path, const std::string& name = "Rose") {
  ArtistaDesign d;
  ConvertToArtista(path, name, &d);
  return d;
}

}  // namespace

// Three designs: 600 bytes (3 slots), the converted rose, and 10 bytes (1 slot). Slots are 256
// bytes: 252 data bytes followed by a 4-byte big-endian link.
TEST(ArtistaLayout, HeaderBitmapEntriesAndLinks) {
  const ArtistaDesign rose = Convert(Rectangle(300, 200, Colours(3)));
  const Card c = Lay({Sized(600, "Rose"), rose, Sized(10)}, {"Ann", "4711"});
  ASSERT_EQ(c.message, 0);
  const Bytes& im = c.image;
  EXPECT_EQ(cardtest::Slice(im, 0, 3), Bytes({0x01, 0x43, 0x00}));
  EXPECT_EQ(Text(im, 3, 23), std::string("BERNINA EMBROIDERY Ann") + '\0');
  EXPECT_EQ(im[35], 2);
  EXPECT_EQ(im[36], 8);
  EXPECT_EQ(Text(im, 37, 5), std::string("4711") + '\0');
  // The design count, 3, sits at byte 48. The entries start at 4096 and the slot data starts at
  // 8192.
  EXPECT_EQ(im[48], 3);
  EXPECT_EQ(im[49], 16);
  EXPECT_EQ(Be32(im, 50), 4096u);
  EXPECT_EQ(Be32(im, 54), 8192u);
  EXPECT_EQ(Text(im, 58, 10), std::string("STEVANOX3") + '\0');
  EXPECT_EQ(cardtest::Slice(im, 68, 4), Bytes({0, 0, 0, 0xFC}));
  // The bitmap: 251 bytes from 72; slots 0 to 2 (the 600-byte design), 3 and on.
  EXPECT_EQ(im[72], 0x3F);  // six slots: 3, rose's 2, 1
  // Six set bits fill byte 72 from its low bit up, one bit per used slot. So every byte after the
  // first bitmap byte must stay zero.
  EXPECT_EQ(im[73], 0x00);
  for (size_t i = 74; i < 72 + 251; ++i) ASSERT_EQ(im[i], 0) << i;
  // The 600-byte design: three slots, 252 + 252 + 96 bytes, linked, the last link FF FF FF FF.
  const size_t d0 = 8192;
  // Each link points to the next slot's offset: d0 + 256, then d0 + 512. The third slot's link is
  // FF FF FF FF.
  EXPECT_EQ(Be32(im, d0 + 252), d0 + 256);
  EXPECT_EQ(Be32(im, d0 + 256 + 252), d0 + 512);
  EXPECT_EQ(Be32(im, d0 + 512 + 252), 0xFFFFFFFFu);
  // 600 = 252 + 252 + 96, so the third slot's data runs to index 95. Index 96 is still the 0xFF
  // fill from Lay.
  EXPECT_EQ(im[d0 + 512 + 95], 0x11);
  EXPECT_EQ(im[d0 + 512 + 96], 0xFF);
  // Entries.
  EXPECT_EQ(cardtest::Slice(im, 4096, 2), Bytes({1, 0}));
  // Entries are 64 bytes each, at 4096, 4160 and 4224. Bytes 2 to 5 hold the first slot's offset.
  EXPECT_EQ(Be32(im, 4096 + 2), d0);
  // Byte 15 is 2: the 600-byte design's byte 4 is set.
  EXPECT_EQ(cardtest::Slice(im, 4096 + 6, 24),
            Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xA4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The name field starts at entry byte 30 and is 34 bytes long. Here it holds the name padded
  // with spaces to five characters, then NULs.
  EXPECT_EQ(Text(im, 4096 + 30, 34), std::string("Rose ") + std::string(29, '\0'));
  EXPECT_EQ(im[4160 + 1], 2);  // rose: two colour changes
  // The rose's chain starts right after the 600-byte design's three slots: 8192 + 3 × 256.
  EXPECT_EQ(Be32(im, 4160 + 2), d0 + 768);
  EXPECT_EQ(Text(im, 4224 + 30, 6), std::string("d    ") + '\0');
  // The card ends after the last slot: 8192 + 768 for the first design, 256 per rose slot, and 256
  // for the 10-byte design's single slot.
  EXPECT_EQ(c.out.cardSize, d0 + 768 + 256 * ((rose.data.size() + 251) / 252) + 256);
}

TEST(ArtistaLayout, TextsAreCutToTheirFields) {
  // On a 29C010 the text at 3 is cut so that it ends with a NUL at byte 34. That keeps "BERNINA
  // EMBROIDERY " plus 12 characters of the info text. The number is cut to ten digits plus a NUL.
  const Card c = Lay({}, {"Copyright 2026 by a long name", "123456789012345"}, "29C010");
  ASSERT_EQ(c.message, 0);
  EXPECT_EQ(Text(c.image, 3, 32), std::string("BERNINA EMBROIDERY Copyright 20") + '\0');
  EXPECT_EQ(c.image[35], 1);
  EXPECT_EQ(c.image[36], 2);
  EXPECT_EQ(Text(c.image, 37, 11), std::string("1234567890") + '\0');
  // With an empty info and the default chip, the defaults shown below are written. With no designs
  // the card ends at the data start, 8192.
  const Card plain = Lay({});
  EXPECT_EQ(Text(plain.image, 3, 29), std::string("BERNINA EMBROIDERY Stevanox3") + '\0');
  EXPECT_EQ(Text(plain.image, 37, 9), std::string("12345678") + '\0');
  EXPECT_EQ(plain.out.cardSize, 8192u);
}

TEST(ArtistaLayout, Capacity) {
  // 122880 bytes are 480 slots, which hold 480 × 252 = 120960 bytes of design data. This is the
  // exact fit; one more byte needs a 481st slot and gives message 104.
  const uint32_t room = 131072 - 8192;  // 29C010, a few designs
  const struct {
    const char* name;
    std::vector<ArtistaDesign> designs;
    int message;
    size_t failed;
  } cases[] = {
      {"exact fit", {Sized(room / 256 * 252)}, 0, 0},
      {"one over", {Sized(room / 256 * 252 + 1)}, 104, 0},
      {"the second design one slot over", {Sized(10), Sized((room / 256 - 1) * 252 + 1)}, 104, 1},
      {"256 designs", std::vector<ArtistaDesign>(256, Sized(10)), 125, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Card card = Lay(c.designs, {}, "29C010");
    EXPECT_EQ(card.message, c.message);
    // failedDesign is checked only when layout fails; a successful run must fill the chip exactly.
    if (c.message) EXPECT_EQ(card.out.failedDesign, c.failed);
    else EXPECT_EQ(card.out.cardSize, 131072u);
  }
  // With 63 designs the data starts at 8192. With 64 it moves up by one 4096-byte block.
  EXPECT_EQ(ArtistaDataStart(63), 8192u);
  EXPECT_EQ(ArtistaDataStart(64), 12288u);
  // Type names match regardless of letter case. An unknown type falls back to a 1 MiB capacity.
  EXPECT_EQ(ArtistaChipOf("29f016").blocks, 32u);
  EXPECT_EQ(ArtistaChipOf("other").capacity, 1048576u);
}

namespace {

// Keeps only the sewn (non-jump) points, shifted so the path's minimum corner is 0,0. This lets
// two paths be compared whatever their placement.
std::vector<std::pair<int32_t, int32_t>> Sewn(const NeedlePath& p) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const NeedlePoint& n : p.points)
    if (!n.jump) out.emplace_back(n.x - p.minx, n.y - p.miny);
  return out;
}

// Converts an Artista form to PEC, giving the converter a ".bac" name, and parses the result back
// into a path. The PEC buffer belongs to the caller and is released with std::free. Failures are
// EXPECTs, so a bad conversion still returns, with an empty path.
NeedlePath PecPath(const Bytes& form) {
  uint8_t* pec = nullptr;
  uint32_t size = 0;
  EXPECT_GE(ConvertDesignToPec(nullptr, &pec, &size, "x.bac", form.data(), uint32_t(form.size())), 0);
  NeedlePath p;
  EXPECT_TRUE(pec && NeedlePathOfPec(svx::ByteView{pec, size}, &p));
  std::free(pec);
  return p;
}

}  // namespace

TEST(ArtistaDecode, RoundTripKeepsEveryNeedlePosition) {
  // The path covers jumps, a repeated point, a long stitch from 40,25 to 300,-200, and colour
  // changes 0 to 1 to 2.
  const NeedlePath path = cardtest::Path({{10, 10, true, 0}, {40, 25}, {40, 25}, {300, -200}, {-90, 400, true, 1},
                                          {-50, 380, false, 1}, {-49, 381, false, 1}, {-49, 381, false, 2}},
                                         {{200, 0, 0}, {0, 0, 200}, {0, 200, 0}});
  const ArtistaDesign d = Convert(path);
  // The 300-byte design comes first, so the rose's chain does not start at slot 0.
  const Card c = Lay({Sized(300), d});
  ASSERT_EQ(c.message, 0);
  const std::vector<ArtistaEntry> entries = ReadArtistaDirectory(svx::ByteView{c.image.data(), c.image.size()});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "Rose");
  // ArtistaSlots joins the 252-byte data parts of the chain without the links, so its size is a
  // multiple of 252.
  const Bytes raw = ArtistaSlots(svx::ByteView{c.image.data(), c.image.size()}, entries[1]);
  ASSERT_EQ(raw.size() % 252, 0u);
  EXPECT_EQ(Bytes(raw.begin(), raw.begin() + long(d.data.size())), d.data);
  EXPECT_EQ(raw.back(), 0xFF);  // the padding stays in the raw form
  const auto parts = ArtistaParts(raw, false);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0], d.data);  // cut after the end record
  const NeedlePath back = PecPath(parts[0]);
  // Long stitches come back split into equal stitches: every original position is among them.
  const auto want = Sewn(path), got = Sewn(back);
  // Searches for the wanted points in order, as a subsequence of the decoded ones. `at` is never
  // reset and does not step past a match, so the repeated point 40,25 can match the same decoded
  // point twice.
  size_t at = 0;
  for (const auto& p : want) {
    while (at < got.size() && got[at] != p) ++at;
    EXPECT_LT(at, got.size()) << p.first << "," << p.second;
  }
  EXPECT_EQ(back.stitches, d.stitches);
  EXPECT_EQ(back.blockColours.size(), 3u);
}

TEST(ArtistaDecode, DesignsOfSeveralParts) {
  Bytes form(290, 0);
  // Bytes 10 and 11 hold the big-endian stream offset 0x0122, which is 290, right after the
  // 290-byte header.
  form[10] = 0x01, form[11] = 0x22;  // stream at 290
  for (uint8_t b : {5, 5, 0x80, 0x01, 7, 7, 0x80, 0x02, 1, 1, 9, 9, 0x80, 0x81, 0xFF, 0xFF})
    form.push_back(b);
  // With the flag set, the stream splits at the 0x80 0x01 pair. The first part ends with that pair
  // written as 0x80 0x81, while 0x80 0x02 stays inside the second part. Each part keeps the
  // 290-byte header in front, and the trailing FF FF appears in neither part.
  const auto parts = ArtistaParts(form, true);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Bytes(parts[0].begin() + 290, parts[0].end()), Bytes({5, 5, 0x80, 0x81}));
  EXPECT_EQ(Bytes(parts[1].begin() + 290, parts[1].end()), Bytes({7, 7, 0x80, 0x02, 1, 1, 9, 9, 0x80, 0x81}));
  EXPECT_EQ(ArtistaParts(form, false).size(), 1u);
  // A form whose stream offset lies past its data gives no part; one without its end stops at the data's end.
  form[11] = 0xFF, form[10] = 0xFF;
  EXPECT_TRUE(ArtistaParts(form, false).empty());
  // 296 bytes leave six stream bytes with no end. The single part comes back as 298 bytes, two
  // more than the data.
  form.resize(296);
  form[10] = 0x01, form[11] = 0x22;
  EXPECT_EQ(ArtistaParts(form, false).at(0).size(), 298u);
}

TEST(ArtistaDecode, HostileImages) {
  // 600 bytes take 3 slots, giving 756 raw bytes; 300 bytes take 2, giving 504. Each case edits a
  // copy of this image.
  const Card good = Lay({Sized(600), Sized(300)});
  ASSERT_EQ(good.message, 0);
  const struct {
    const char* name;
    std::function<void(Bytes&)> change;
    size_t entries;
    std::vector<size_t> rawSizes;
  } cases[] = {
      {"good", [](Bytes&) {}, 2, {756, 504}},
      {"an empty entry ends the directory", [](Bytes& b) { b[4096 + 64] = 0xFF; }, 1, {756}},
      {"a count past the entries", [](Bytes& b) { b[48] = 255; }, 2, {756, 504}},
      {"a count past the image", [](Bytes& b) { b[48] = 255, b[4224] = 1, b.resize(4096 + 64 * 3 + 10); }, 3, {0, 0, 0}},
      {"first slot past the image", [](Bytes& b) { b[4096 + 2] = 0x7F; }, 2, {0, 504}},
      {"first slot at the image's last bytes", [](Bytes& b) { StoreBe32(b.data() + 4098, uint32_t(b.size() - 100)); }, 2, {0, 504}},
      {"a chain that never ends stops at the image end", [](Bytes& b) {
         // Four slots remain, all with a junk link. The first design reads all four (4 × 252 =
         // 1008). The second starts at 8192 + 768 and gets one slot.
         b.resize(8192 + 1024);
         for (size_t s = 8192; s < b.size(); s += 256) StoreBe32(b.data() + s + 252, 0x12345678);
       }, 2, {1008, 252}},
      {"a zero link ends the chain with its slot", [](Bytes& b) { StoreBe32(b.data() + 8192 + 252, 0); }, 2, {252, 504}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = good.image;
    c.change(image);
    const svx::ByteView v{image.data(), image.size()};
    const auto entries = ReadArtistaDirectory(v);
    EXPECT_EQ(entries.size(), c.entries);
    std::vector<size_t> sizes;
    for (const ArtistaEntry& e : entries)
      sizes.push_back(ArtistaSlots(v, e).size());
    EXPECT_EQ(sizes, c.rawSizes);
  }
}

TEST(ArtistaDesign, ColourTableHoldsSixtyFourBlocks) {
  const ArtistaDesign d = Convert(Rectangle(100, 100, Colours(70)));
  EXPECT_EQ(d.changes, 69u);
  EXPECT_EQ(Be32(d.data, 12), 70u);  // blocks
  EXPECT_EQ(Be32(d.data, 16), 32u);  // the table
  EXPECT_EQ(cardtest::Slice(d.data, 32 + 4 * 63, 4), Bytes({630 % 256, 255 - 63, 189, 0}));
  EXPECT_EQ(cardtest::Slice(d.data, 288, 2), Bytes({0, 0}));  // block 64 on has no entry
  const Card c = Lay({d});
  ASSERT_EQ(c.message, 0);
  EXPECT_EQ(c.image[4096 + 1], 69);
  EXPECT_EQ(Convert(Rectangle(1001, 100, Colours(1))).data[4], 1);  // the large hoop
  EXPECT_EQ(Convert(Rectangle(1000, 1000, Colours(1))).data[4], 0);
}
