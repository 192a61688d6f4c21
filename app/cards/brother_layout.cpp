// Laying out the Brother image of the 29F040 class: info blocks, identity block, parameter
// block, menu block, bitmap area and design area. Every write goes through the bounded span;
// sizes are checked before anything is written.
#include <cstring>

#include "cards/brother_image.h"
#include "cards/brother_templates.h"
#include "cards/card_bytes.h"
#include "cards/chip_types.h"

namespace svx::cards {
namespace {

// Base passed to putAddr for every card address written here.
constexpr uint32_t kBase = kBrotherAddrBase;
// Used when the chip table gives no smaller size.
constexpr uint32_t kBrotherDefaultCapacity = 1048576;  // every chip the table does not size smaller
// 35 slots of 3 bytes each make 105. Slot data therefore starts at 4096 + 105 = 4201.
constexpr size_t kParamData = 105;     // the data after the 35 slot addresses
constexpr size_t kDesignsPerPage = 5;

// Positions of the menu block, which grow with N, S and the number of pages K.
struct MenuPlan {
  size_t n = 0, s = 0, pages = 0;
  size_t m1 = 0, m2 = 0, q = 0, z = 0, pageAddrs = 0, r = 0, end = 0;
};

// Worked example for n = 7 and s = 10. pages = 2, m1 = 17058 + 3 + 10 = 17071, m2 = 17071 + 6 + 7
// = 17084, q = 17084 + 16 + 14 = 17114. Then z = q + kT5Size and pageAddrs = z + 42. r follows the
// 2 page addresses and 2 pages, and end = r + 23 + 14 + 10.
MenuPlan planMenu(size_t n, size_t s) {
  MenuPlan p;
  p.n = n;
  p.s = s;
  p.pages = (n + kDesignsPerPage - 1) / kDesignsPerPage;
  // m1 comes after the 3-byte colour thumbnail address and s zero bytes.
  p.m1 = kMenuColourThumbAddr + 3 + s;
  p.m2 = p.m1 + 6 + n;
  p.q = p.m2 + 16 + 2 * n;
  p.z = p.q + kT5Size;
  p.pageAddrs = p.z + 42;
  p.r = p.pageAddrs + 3 * p.pages + kPageSize * p.pages;
  // The r record is 23 header bytes, a 2-byte start entry per design and the s colour bytes.
  p.end = p.r + 23 + 2 * n + s;
  return p;
}

void putText(ByteSpan& img, size_t off, const std::string& text, size_t max) {
  // The text is cut at max and gets no terminator. Shorter text leaves the earlier fill behind it:
  // blanks in info block 1, 0xFF elsewhere.
  img.putBytes(off, text.data(), text.size() < max ? text.size() : max);
}

void writeInfoBlocks(ByteSpan& img, const BrotherInfo& info) {
  fill(img, kInfo1, kInfo1Size, ' ');
  putText(img, kInfo1, info.copyright, kInfoCopyrightMax);
  img.put8(kInfo2Space, ' ');
  img.put8(kInfo2Mark, 0xF1);
  putText(img, kInfoProject, info.project, kInfoFieldMax);
  putText(img, kInfoVersion, info.version, kInfoFieldMax);
  putText(img, kInfoDate, info.date, kInfoFieldMax);
}

// b is 256 in write mode and 0 in size mode.
void writeIdentity(ByteSpan& img, size_t b) {
  static const uint8_t kLink1[] = {0x5C, 0x20, 0x01, 0x40}, kLink2[] = {0x5C, 0x28, 0x01, 0x40},
                       kLink3[] = {0x5C, 0x30, 0x01, 0x40};
  static const uint8_t kGap[] = {0, 0, 0, 0, 0, 0, 0x0A};
  img.putBytes(b, "brother_sewing", 14);
  img.put8(b + 16, 0x5D);
  img.putBytes(b + 32, kLink1, 4);
  img.putBytes(b + 40, kLink2, 4);
  img.putBytes(b + 48, kLink3, 4);
  img.putBytes(b + 80, kGap, sizeof kGap);
  img.put8(b + 100, 0x00);
  img.put8(b + 104, 0x01);
  img.put8(b + 134, 0x00);
}

void writeParameters(ByteSpan& img, const std::vector<CardDesign>& designs) {
  static const uint8_t kFixed[] = {0x08, 0x00, 0xA0, 0x67, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00};
  // e is the start of the fixed bytes, which follow n zero bytes at data.
  const size_t b = kParamBlock, n = designs.size(), data = b + kParamData, e = data + n;
  auto slot = [&](size_t k, size_t target) { putAddr(img, b + 3 * k, target, kBase); };
  // All 34 slots point at data first, and the named slots below overwrite theirs. Slot 0, at
  // kParamBlock itself, gets the stitch pointer table d0 at the end of LayoutBrotherImage.
  for (size_t k = 1; k <= 34; ++k) slot(k, data);  // every slot not named below
  // Slots 5 to 12 point at the eight bytes e to e + 7 of kFixed.
  for (size_t k = 5; k <= 12; ++k) slot(k, e + (k - 5));
  slot(17, e + 8);
  slot(18, e + 9);
  slot(22, e + 11 + n);
  // Slot 23, at kParamColourCounts, points at the per-design changes bytes. The decoder reads each
  // design's colour count from there.
  slot(23, e + 11 + 2 * n);
  slot(24, e + 10 + n);
  slot(27, e + 12 + 3 * n);
  slot(28, e + 12 + 4 * n);
  slot(29, e + 11 + 3 * n);
  slot(30, e + 10);
  fill(img, data, n, 0x00);
  img.putBytes(e, kFixed, sizeof kFixed);
  fill(img, e + 10, n, 0x00);
  img.put8(e + 10 + n, 0x06);
  fill(img, e + 11 + n, n, 0x32);
  for (size_t i = 0; i < n; ++i) img.put8(e + 11 + 2 * n + i, designs[i].changes);
  img.put8(e + 11 + 3 * n, 0x00);
  fill(img, e + 12 + 3 * n, n, 0x40);
  // The last run ends at e + 12 + 5n.
  fill(img, e + 12 + 4 * n, n, 0x06);
}

// Each entry is the running total of changes + 1 over the earlier designs. For example, changes 2,
// 0, 3 give 0, 3, 4.
void writeStartTable(ByteSpan& img, size_t off, const std::vector<CardDesign>& designs) {
  uint32_t u = 0;
  for (size_t i = 0; i < designs.size(); ++i) {
    img.put16le(off + 2 * i, u);
    u += designs[i].changes + 1;
  }
}

// Page k of a menu of n designs: the page template with its patches.
void writePage(ByteSpan& img, size_t off, size_t k, size_t n, size_t pages, size_t link) {
  const size_t full = n / kDesignsPerPage, rest = n % kDesignsPerPage;
  // Up to 5 designs fit on one page, whose template is chosen by n - 1. n is never 0 here, because
  // the layout rejects an empty list.
  if (n <= kDesignsPerPage) {
    img.putBytes(off, kPageSingle[n - 1], kPageSize);
  } else {
    // Pages before full use the full template, and the last page uses the partial one for the
    // rest. For example, n = 12 gives full = 2, rest = 2 and pages = 3: pages 0 and 1 are full and
    // page 2 takes kPagePartial[1]. When rest is 0, every page is full, since pages equals full.
    img.putBytes(off, k < full ? kPageFull : kPagePartial[rest - 1], kPageSize);
    const uint32_t first = uint32_t(kDesignsPerPage * k);
    img.put16le(off + kPageFirstA, first);
    img.put16le(off + kPageFirstB, first);
    // The low byte of (pages - 1) × 16; n = 12 gives 32.
    img.put8(off + kPageCountByte, uint32_t((pages - 1) * 16) & 0xFF);
  }
  // writeMenu passes p.q, so every page links to the T5 template.
  putAddr(img, off + kPageLink, link, kBase);
}

void writeMenu(ByteSpan& img, const MenuPlan& p, const std::vector<CardDesign>& designs) {
  const size_t n = p.n, s = p.s;
  img.putBytes(kMenuBlock, kTemplateT1, kT1Size);
  putAddr(img, kMenuT1Patch, p.m2 + 2, kBase);
  img.putBytes(kMenuT2, kTemplateT2, kT2Size);
  img.putBytes(kMenuT3, kTemplateT3, kT3Size);
  uint8_t translation[kTranslationSize];
  FillTranslationTable(translation);
  img.putBytes(kMenuTranslation, translation, sizeof translation);
  img.putBytes(kMenuT4, kTemplateT4, kT4Size);
  // The decoder follows these T4 entries: +18 to the format record, +21 to the holder of the
  // thumbnail table address and +24 to the per-design format indices.
  putAddr(img, kMenuT4 + 0, p.z, kBase);
  putAddr(img, kMenuT4 + 18, p.m1, kBase);
  putAddr(img, kMenuT4 + 21, p.m1 + 3, kBase);
  putAddr(img, kMenuT4 + 24, p.m1 + 6, kBase);
  putAddr(img, kMenuT4 + 27, p.m2, kBase);
  putAddr(img, kMenuColourThumbAddr, kDesignArea + 231 * n, kBase);
  fill(img, kMenuColourThumbAddr + 3, s, 0x00);
  static const uint8_t kThumbFormat[] = {0x06, 0x26, 0x00};
  // Row length 6 and 38 rows, the same shape the decoder assumes when no format record exists.
  img.putBytes(p.m1, kThumbFormat, 3);
  putAddr(img, p.m1 + 3, kDesignArea, kBase);
  // n zero indices, so every design uses format record 0.
  fill(img, p.m1 + 6, n, 0x00);
  img.put8(p.m2, 0x06);
  img.put8(p.m2 + 1, 0x26);
  putAddr(img, p.m2 + 2, 0x4045, kBase);  // 45 40 40
  putAddr(img, p.m2 + 5, p.m2 + 8, kBase);
  putAddr(img, p.m2 + 8, p.m2 + 14, kBase);
  putAddr(img, p.m2 + 11, p.m2 + 16, kBase);
  img.put16le(p.m2 + 14, 0);
  writeStartTable(img, p.m2 + 16, designs);
  img.putBytes(p.q, kTemplateT5, kT5Size);
  fill(img, p.z, 42, 0x00);
  for (size_t k = 0; k < p.pages; ++k) {
    // Pages start after the table of 3-byte page addresses.
    const size_t page = p.pageAddrs + 3 * p.pages + kPageSize * k;
    putAddr(img, p.pageAddrs + 3 * k, page, kBase);
    writePage(img, page, k, n, p.pages, p.q);
  }
  const size_t r = p.r;
  // The decoder reads the design count as a 16-bit value at r + 6. It follows r + 12 to r + 15 for
  // the start table at r + 23 and to r + 18 for the colour list at r + 23 + 2n.
  img.put24le(r, uint32_t(n));
  img.put24le(r + 3, 0);
  img.put24le(r + 6, uint32_t(n));
  img.put24le(r + 9, 0);
  putAddr(img, r + 12, 0x4045, kBase);
  putAddr(img, r + 15, r + 23, kBase);
  putAddr(img, r + 18, r + 23 + 2 * n, kBase);
  img.put16le(r + 21, 0);
  writeStartTable(img, r + 23, designs);
  // The colour lists are packed back to back after the start table.
  size_t at = r + 23 + 2 * n;
  for (const CardDesign& d : designs) {
    img.putBytes(at, d.colours.data(), d.colours.size());
    at += d.colours.size();
  }
}

// The design area up to the stitch pointer table; returns D0.
size_t writeThumbnails(ByteSpan& img, const std::vector<CardDesign>& designs, size_t s) {
  // Design thumbnails follow a 3-byte pointer table of n entries. Colour thumbnails start at
  // kDesignArea + 231n, the address the menu stores at kMenuColourThumbAddr.
  const size_t n = designs.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t thumb = kDesignArea + 3 * n + kThumb * i;
    putAddr(img, kDesignArea + 3 * i, thumb, kBase);
    img.putBytes(thumb, designs[i].thumb.data(), kThumb);
  }
  const size_t t = kDesignArea + 231 * n;
  size_t k = 0;
  for (const CardDesign& d : designs) {
    // Each design has changes + 1 colour thumbnails, and k counts them across all designs.
    for (size_t c = 0; c <= d.changes; ++c, ++k) {
      const size_t thumb = t + 3 * s + kThumb * k;
      putAddr(img, t + 3 * k, thumb, kBase);
      img.putBytes(thumb, d.colourThumbs.data() + kThumb * c, kThumb);
    }
  }
  // The same d0 that LayoutBrotherImage computes from n and s.
  return t + 231 * s;
}

}  // namespace

uint32_t BrotherCapacity(const char* type) {
  return CompiledImageBytes(type, "=Compile29F040", kBrotherDefaultCapacity);
}

int LayoutBrotherImage(const BrotherLayoutInput& in, ByteSpan img, BrotherLayoutResult* out) {
  const std::vector<CardDesign>& designs = *in.designs;
  const size_t n = designs.size(), s = ColourBlockTotal(designs);
  *out = BrotherLayoutResult{};
  // kMsgNoDesigns, 160 in the header's list.
  if (n == 0) return kMsgNoDesigns;
  const MenuPlan plan = planMenu(n, s);
  // Every area limit is checked before the first write, so a refused list leaves the image
  // untouched.
  if (s > kColourListArea || 2 * n > kStartTableArea || plan.end > kBitmapArea) return kMsgTooManyDesigns;
  const size_t d0 = kDesignArea + 231 * n + 231 * s;
  // Only the stitch pointer table is checked here; each record is checked as it is placed below.
  if (d0 + 3 * n > img.size) return kMsgCardFull;

  fill(img, 0, img.size, 0xFF);
  if (!in.sizeMode && in.info) writeInfoBlocks(img, *in.info);
  // In size mode no info blocks exist, and the identity takes offset 0.
  writeIdentity(img, in.sizeMode ? kIdentitySize : kIdentityWrite);
  writeParameters(img, designs);
  writeMenu(img, plan, designs);
  if (in.bitmaps) {
    const size_t room = kDesignArea - kBitmapArea;
    // The bitmaps are cut where the design area begins.
    img.putBytes(kBitmapArea, in.bitmaps, in.bitmapsSize < room ? in.bitmapsSize : room);
  }
  writeThumbnails(img, designs, s);

  size_t at = d0 + 3 * n;
  for (size_t i = 0; i < n; ++i) {
    const CardDesign& d = designs[i];
    // failedDesign is the first design that does not fit. The records already written stay in the
    // image.
    if (at + d.stitchBlock > img.size) {
      out->failedDesign = i;
      return kMsgCardFull;
    }
    putAddr(img, d0 + 3 * i, at, kBase);
    img.putBytes(at, d.record.data(), d.record.size());
    at += d.record.size();
    out->stitches += d.stitches;
  }
  // The root addresses are written only after every record fits, so the decoder finds them only on
  // a complete layout.
  putAddr(img, kCountRecordAddr, plan.r, kBase);
  putAddr(img, kColourRecordAddr, plan.r + 12, kBase);
  putAddr(img, kCountTailAddr, plan.r + 6, kBase);
  putAddr(img, kParamBlock, d0, kBase);
  // The end of the last record, which becomes the size handed over as the card.
  out->cardSize = uint32_t(at);
  return 0;
}

}  // namespace svx::cards
