// The Janome 9000 card image laid out from designs in SEW form: pure, over byte views.
#include <algorithm>
#include <cstring>

#include "cards/card_bytes.h"
#include "cards/card_designs.h"
#include "cards/janome9000_image.h"

namespace svx::cards {
namespace {

// Index pictures keep a frame two pixels in; colour pictures and previews one.
constexpr BitPictureLayout kIndexLayout = {.margin = 3, .offset = 2};
constexpr BitPictureLayout kPictureLayout = {.margin = 2, .offset = 1};
constexpr uint32_t kMostRowBytes = 255;  // the preview's row size is one byte

// Row byte count and row count of a preview; size() adds the two single-byte sizes that putPicture
// writes before the bits.
struct Preview {
  uint32_t rowBytes = 0, rows = 0;
  size_t size() const { return 2 + size_t(rowBytes) * rows; }
};

// Both sizes come from the walk's extents and are capped so each fits one byte. For example, a
// width of 400 gives (409 / 10 + 9) >> 3 = 6 row bytes, and a height of 300 gives 304 / 10 + 3 =
// 33 rows.
Preview previewOf(const PictureExtents& e) {
  const int64_t w = int64_t(e.maxx) - e.minx, h = int64_t(e.maxy) - e.miny;
  Preview p;
  p.rowBytes = uint32_t(std::min<int64_t>(((w + 9) / 10 + 9) >> 3, kMostRowBytes));
  p.rows = uint32_t(std::min<int64_t>((h + 4) / 10 + 3, kJ9kPreviewMostRows));
  return p;
}

// Draws the points of one colour block (or all when colour is negative).
BitPicture draw(const JanomeWalk& w, int64_t colour, BitPicture picture, BitPictureLayout layout) {
  // Only points whose colourOf entry matches the block are kept. DrawBitPicture still gets the
  // whole design's extents and record count, not those of the block.
  std::vector<BitPoint> points;
  for (size_t k = 0; k < w.points.size(); ++k)
    if (colour < 0 || w.colourOf[k] == uint64_t(colour)) points.push_back(w.points[k]);
  DrawBitPicture(points, w.extents, w.records, layout, &picture);
  return picture;
}

// Each side loses the layout margin before multiplying; for example, 24 x 22 with margin 2 gives
// 22 x 20 = 440. The sides are unsigned, so they must exceed the margin; indexFrame checks this
// for index pictures.
uint32_t area(uint32_t width, uint32_t height, const BitPictureLayout& l) {
  return (width - l.margin) * (height - l.margin);
}

void putPicture(ByteSpan& img, size_t at, uint32_t rowBytes, uint32_t rows, const BitPicture& p) {
  img.put8(at, rowBytes);
  img.put8(at + 1, rows);
  img.putBytes(at + 2, p.bits.data(), p.bits.size());
}

// The template's frame of index picture i: false when it holds no drawable area or more bytes
// than its slot.
bool indexFrame(ByteView templ, size_t i, uint32_t* rowBytes, uint32_t* rows) {
  const size_t at = kJ9kIndexPictures + kJ9kIndexStep * i;
  if (!templ.u8(at, rowBytes) || !templ.u8(at + 1, rows)) return false;
  // The picture must exceed the margin of 3 in both directions, and its bits may fill at most the
  // 192 bytes left in the 194-byte slot after the two sizes.
  return *rowBytes * 8 > kIndexLayout.margin && *rows > kIndexLayout.margin && *rowBytes * *rows <= kJ9kIndexMost;
}

void drawIndex(const JanomeWalk& w, ByteView templ, size_t i, uint32_t rowBytes, uint32_t rows, ByteSpan& img) {
  const size_t at = kJ9kIndexPictures + kJ9kIndexStep * i;
  BitPicture frame = MakeBitPicture(rowBytes * 8, rows);
  // The template's own bits are the starting picture, so the design is drawn inside the template's
  // frame. indexFrame has already kept the copy within the slot.
  std::memcpy(frame.bits.data(), templ.data + at + 2, frame.bits.size());
  BitPictureLayout layout = kIndexLayout;
  layout.divisor = area(rowBytes * 8, rows, layout);
  putPicture(img, at, rowBytes, rows, draw(w, -1, frame, layout));
}

// The entries of one colour table: picture entries, code entries, the closing (0, 0, 0).
void colourTable(ByteSpan& img, size_t at, const SewDesign& d, uint32_t first, uint32_t last, size_t picturesAt) {
  // Each entry takes 6 bytes. Six colours fill a table exactly: 6 picture entries, 6 code entries
  // and the closing entry make 13 x 6 = 78 bytes. Entry numbers restart at first in each table.
  size_t e = at;
  for (uint32_t c = first; c < last; ++c, e += 6) {
    img.put16le(e, kJ9kPictureEntry + kJ9kEntryStep * (c - first));
    // The address uses the absolute colour index, so the second table points at colour pictures 6
    // onward of the same block, where putBlock places them.
    PutAddressPair(img, e + 2, uint32_t(picturesAt + kJ9kColourPicture * c));
  }
  for (uint32_t c = first; c < last; ++c, e += 6) {
    img.put16le(e, kJ9kCodeEntry + kJ9kEntryStep * (c - first));
    // For example, code 3 is stored as 884; Janome9000CodeOf turns it back into 3.
    img.put16le(e + 2, kJ9kCodeStep * d.codes[c] + kJ9kCodeBase);
    img.put16le(e + 4, kJ9kCodeMark);
  }
  fill(img, e, 6, 0);
}

void putTables(ByteSpan& img, size_t i, const SewDesign& d, const JanomeWalk& w, size_t block) {
  const uint32_t c = uint32_t(d.codes.size());
  img.put16le(kJ9kColourCounts + 2 * i, c);
  // One 6 per colour, two bytes each, so twelve colours fill the 24-byte step.
  for (uint32_t k = 0; k < c; ++k) img.put16le(kJ9kSixes + kJ9kSixesStep * i + 2 * k, kJ9kSix);
  const PictureExtents& e = w.extents;
  // Each value is rounded half up to mm, with the minima negated; for example, a minx of -234
  // gives 23. The left margin then becomes 43 - 23 = 20, and it is never below 0.
  const int32_t ext[4] = {(-e.minx + 5) / 10, (e.maxx + 5) / 10, (-e.miny + 5) / 10, (e.maxy + 5) / 10};
  for (size_t k = 0; k < 4; ++k) {
    const int32_t margin = std::max(kJ9kMarginBase[k] - ext[k], 0);
    img.put16le(kJ9kExtents + 8 * i + 2 * k, uint32_t(ext[k]));
    img.put16le(kJ9kMargins + 8 * i + 2 * k, uint32_t(margin));
    img.put16le(kJ9kMarginsAgain + 8 * i + 2 * k, uint32_t(margin));
  }
  // block is the block's start before putBlock moves it, so the picture addresses written here
  // match where the pictures land.
  colourTable(img, kJ9kTable1 + kJ9kTableSize * i, d, 0, std::min(c, kJ9kColoursPerTable), block);
  if (c > kJ9kColoursPerTable) colourTable(img, kJ9kTable2 + kJ9kTableSize * i, d, kJ9kColoursPerTable, c, block);
}

// The design block at *pos: colour pictures, preview, the stream; *pos moves past it.
void putBlock(ByteSpan& img, size_t i, const SewDesign& d, const JanomeWalk& w, size_t* pos) {
  const uint32_t c = uint32_t(d.codes.size());
  BitPictureLayout colourLayout = kPictureLayout;
  // The divisor of colour pictures is twice their drawable area.
  colourLayout.divisor = 2 * area(kJ9kColourRowBytes * 8, kJ9kColourRows, colourLayout);
  for (uint32_t k = 0; k < c; ++k) {
    const BitPicture p = draw(w, k, MakeBitPicture(kJ9kColourRowBytes * 8, kJ9kColourRows), colourLayout);
    putPicture(img, *pos + kJ9kColourPicture * k, kJ9kColourRowBytes, kJ9kColourRows, p);
  }
  const size_t previewAt = *pos + kJ9kColourPicture * c;
  PutAddressPair(img, kJ9kPreviewPairs + 4 * i, uint32_t(previewAt));
  const Preview pv = previewOf(w.extents);
  BitPictureLayout previewLayout = kPictureLayout;
  previewLayout.divisor = area(pv.rowBytes * 8, pv.rows, previewLayout);
  putPicture(img, previewAt, pv.rowBytes, pv.rows, draw(w, -1, MakeBitPicture(pv.rowBytes * 8, pv.rows), previewLayout));
  // The stream starts at the next even address; for example, a preview ending at 78301 puts the
  // stream at 78302.
  const size_t streamAt = (previewAt + pv.size() + 1) & ~size_t(1);
  PutAddressPair(img, kJ9kStreamPairs + 4 * i, uint32_t(streamAt));
  // The decoder takes the stream as the bytes between these two pairs.
  PutAddressPair(img, kJ9kEndPairs + 4 * i, uint32_t(streamAt + d.stream.size()));
  img.putBytes(streamAt, d.stream.data(), d.stream.size());
  *pos = streamAt + d.stream.size();
}

// Where the block of a design would end when placed at pos.
size_t blockEnd(size_t pos, const SewDesign& d, const JanomeWalk& w) {
  // This must follow putBlock's arithmetic step for step; otherwise the trailer check could pass a
  // block that putBlock then writes past.
  const size_t previewAt = pos + kJ9kColourPicture * d.codes.size();
  return ((previewAt + previewOf(w.extents).size() + 1) & ~size_t(1)) + d.stream.size();
}

void putFixed(ByteSpan& img) {
  // sizeof includes the closing zero, so it is written too.
  img.putBytes(0, kJ9kText, sizeof kJ9kText);
  for (size_t k = 0; k < kJ9kThirteenCount; ++k) img.put16le(kJ9kThirteens + 2 * k, kJ9kThirteen);
  // The count starts at 0 and is raised only after each design has been placed.
  img.put16le(kJ9kCount, 0);
  fill(img, kJ9kZeros1, kJ9kZeros1Size, 0);
  fill(img, kJ9kZeros2, kJ9kZeros2Size, 0);
}

}  // namespace

Janome9000Result LayoutJanome9000(const std::vector<SewDesign>& designs, ByteView templ, ByteSpan img) {
  Janome9000Result r;
  if (templ.size < kJ9kTemplate || img.size != kJ9kImage) return {.message = kMsgDataFile};
  if (designs.size() > kJ9kMaxDesigns) return {.message = kMsgTooManyDesigns, .failedDesign = kJ9kMaxDesigns};
  // Only the template's length is copied; the rest of the image keeps the caller's fill.
  std::memcpy(img.data, templ.data, kJ9kTemplate);
  putFixed(img);
  // Design blocks start at 0x13000 and follow one another.
  size_t pos = kJ9kDesignArea;
  for (size_t i = 0; i < designs.size(); ++i) {
    const SewDesign& d = designs[i];
    // The stream is walked before any check, because the checks need its extents and whether it
    // ended.
    const JanomeWalk w = WalkJanomeStream(ByteView{d.stream.data(), d.stream.size()});
    uint32_t rowBytes = 0, rows = 0;
    if (!indexFrame(templ, i, &rowBytes, &rows)) return {.message = kMsgDataFile, .failedDesign = i};
    if (d.codes.empty() || d.codes.size() > kJ9kMaxColours) return {.message = kMsgColourCount, .failedDesign = i};
    // The whole block, pictures and alignment included, ends before the trailer.
    if (!w.ended || blockEnd(pos, d, w) > kJ9kTrailer) return {.message = kMsgCardFull, .failedDesign = i};
    putTables(img, i, d, w, pos);
    drawIndex(w, templ, i, rowBytes, rows, img);
    putBlock(img, i, d, w, &pos);
    img.put16le(kJ9kCount, uint32_t(i + 1));
    r.stitches += w.records;
  }
  // The 10-byte trailer at 524278 ends exactly at the image's last byte.
  img.putBytes(kJ9kTrailer, kJ9kTrailerText, kJ9kTrailerSize);
  return r;
}

}  // namespace svx::cards
