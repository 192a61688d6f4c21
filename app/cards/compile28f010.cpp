// Compile28F010: the Brother image of 28F010 and 28F004 cards. The machine holds the menu
// pictures itself, so the card carries tables that point into its memory.
#include "cards/compile28f010.h"

#include <cstring>

#include "cards/brother_templates.h"
#include "cards/card_bytes.h"
#include "cards/chip_types.h"
#include "cards/compile_common.h"
#include "frm.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kBase = kSmallCardAddrBase;
// Used when the "Type" has no row that names "=Compile28F010": 28F010 gets its row's 128 KiB,
// 28F004 its 512 KiB, and every other type this value.
constexpr uint32_t kSmallDefaultSize = 131072;  // a 28F010
// Pages hold up to five designs each, so the page count is n rounded up to fives: 12 designs need
// 3 pages.
constexpr size_t kDesignsPerPage = 5;
// Card offsets of the header and tables.
constexpr size_t kName = 0x000, kCount = 0x090, kEndAddr = 0x095, kZero3 = 0x098, kZero1a = 0x0A3,
                 kColourRecordAddr = 0x0A4, kMark62 = 0x0A8, kZero1b = 0x0B4, kThreesAddr = 0x0B5,
                 kZero1c = 0x0B8, kAfterThreesAddr = 0x0B9, kZeros42 = 0x100, kPageAddrs = 0x12A,
                 kPages = 0x15D, kMark0204 = 0x45A, kHasColours = 0x460, kChanges = 0x550,
                 kFill59 = 0x640, kFill07 = 0x730, kThumbAddrs = 0x820, kTwos = 0x910,
                 kPictures = 0x960, kPictureKinds = 0x2850, kRecordAddrs = 0x3420,
                 kStartIndices = 0x3570, kThrees = 0x3750, kMenuRecords = 0x37A0, kDesignData = 0x4000;
// Each filled table runs exactly to the next offset: 0x730 - 0x640 = 0x820 - 0x730 = 240 bytes.
constexpr size_t kFixedFill = 240;
constexpr uint32_t kMachineLink = 0x404300;  // the machine's own page link
constexpr uint8_t kLastPageFlag = 0x50;
// Reserve added to every design's fit check, on top of its stitch block and colour pictures.
constexpr size_t kCheckSlack = 484;

// Page k of n designs. Five or fewer use the single-page template for n, so n must be at least 1.
// Otherwise, for n = 12: full = 2, rest = 2, pages = 3; pages 0 and 1 take kPageFull, page 2 takes
// kPagePartial[1] and the last-page flag. Page 2's first design is 10, and its count byte is (3 -
// 1) * 16 = 32.
void writePage(ByteSpan& c, size_t off, size_t k, size_t n, size_t pages) {
  const size_t full = n / kDesignsPerPage, rest = n % kDesignsPerPage;
  if (n <= kDesignsPerPage) {
    c.putBytes(off, kPageSingle[n - 1], kPageSize);
    c.put8(off + kPageFlagByte, kLastPageFlag);
  } else {
    const bool partial = k >= full;
    c.putBytes(off, partial ? kPagePartial[rest - 1] : kPageFull, kPageSize);
    const uint32_t first = uint32_t(kDesignsPerPage * k);
    c.put16le(off + kPageFirstA, first);
    c.put16le(off + kPageFirstB, first);
    c.put8(off + kPageCountByte, uint32_t((pages - 1) * 16) & 0xFF);
    if (partial) c.put8(off + kPageFlagByte, kLastPageFlag);
  }
  c.put24le(off + kPageLink, kMachineLink);
}

// The address table gets all kSmallMaxPages entries whatever n is; only the first `pages` pages
// are written. Start indices begin at 240 and move by changes + 1 only for coloured designs:
// changes 3, 0, 2 give starts 240, 244, 244.
void writeHeader(ByteSpan& c, const std::vector<CardDesign>& designs) {
  const size_t n = designs.size(), pages = (n + kDesignsPerPage - 1) / kDesignsPerPage;
  static const uint8_t k0204[] = {0x02, 0x04, 0x00, 0x00};
  c.putBytes(kName, "brother_embP7H", 14);
  c.put8(kCount, uint32_t(n));
  c.put24le(kZero3, 0);
  c.put8(kZero1a, 0);
  c.put8(kMark62, 0x62);
  c.put8(kZero1b, 0);
  c.put8(kZero1c, 0);
  fill(c, kZeros42, 42, 0);
  for (size_t k = 0; k < kSmallMaxPages; ++k) putAddr(c, kPageAddrs + 3 * k, kPages + kPageSize * k, kBase);
  for (size_t k = 0; k < pages; ++k) writePage(c, kPages + kPageSize * k, k, n, pages);
  c.putBytes(kMark0204, k0204, sizeof k0204);
  uint32_t start = kSmallFirstColourPicture;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t changes = designs[i].changes;
    c.put8(kHasColours + i, changes ? 2 : 0);
    c.put8(kChanges + i, changes);
    c.put8(kPictureKinds + i, changes ? 0xFF : 2);
    c.put16le(kStartIndices + 2 * i, start);
    if (changes) start += changes + 1;
    c.put8(kTwos + i, 2);
    c.put8(kThrees + i, 3);
  }
  fill(c, kFill59, kFixedFill, 0x59);
  fill(c, kFill07, kFixedFill, 0x07);
  // Ten fixed 9-byte menu records of three 24-bit machine addresses; the first steps by 0x2300
  // (0x462200, 0x464500, ...).
  for (uint32_t k = 0; k < 10; ++k) {
    c.put24le(kMenuRecords + 9 * k, 0x462200 + 0x2300 * k);
    c.put24le(kMenuRecords + 9 * k + 3, 0x404450);
    c.put24le(kMenuRecords + 9 * k + 6, 0x404530);
  }
}

}  // namespace

uint32_t SmallCardSize(const char* type) {
  return CompiledImageBytes(type, "=Compile28F010", kSmallDefaultSize);
}

// out is reset first, so a refusal leaves zero fields except failedDesign. The limits are checked
// before the buffer is touched. The picture total counts exactly as writeHeader advances the start
// indices.
int LayoutSmallCard(const std::vector<CardDesign>& designs, ByteSpan buffer, SmallLayoutResult* out) {
  *out = SmallLayoutResult{};
  const size_t n = designs.size();
  if (n == 0) return kMsgNoDesigns;
  size_t pictures = kSmallFirstColourPicture;
  for (const CardDesign& d : designs)
    if (d.changes) pictures += d.changes + 1;
  if (n > kSmallMaxDesigns || pictures > kSmallMaxPictures) return kMsgTooManyDesigns;
  if (buffer.size <= kMaskSize) return kMsgCardFull;
  // Card offsets below are relative to this view; the mask part of buffer is never written.
  ByteSpan c{buffer.data + kMaskSize, buffer.size - kMaskSize};
  fill(c, 0, c.size, 0xFF);
  writeHeader(c, designs);

  size_t at = kDesignData, picture = kSmallFirstColourPicture;
  for (size_t i = 0; i < n; ++i) {
    const CardDesign& d = designs[i];
    // The check uses the stitch block plus one thumbnail per change, before anything of design i
    // is written.
    if (kMaskSize + at + d.stitchBlock + kThumb * d.changes + kCheckSlack > buffer.size) {
      out->failedDesign = i;
      return kMsgCardFull;
    }
    putAddr(c, kThumbAddrs + 3 * i, at, kBase);
    // A design without colour changes uses its thumbnail as its picture. A coloured one gets
    // changes + 1 colour thumbnails in the shared picture slots from 240 on, each marked kind 2.
    if (!d.changes) putAddr(c, kPictures + 3 * i, at, kBase);
    c.putBytes(at, d.thumb.data(), kThumb);
    at += kThumb;
    for (size_t k = 0; d.changes && k <= d.changes; ++k, ++picture) {
      putAddr(c, kPictures + 3 * picture, at, kBase);
      c.put8(kPictureKinds + picture, 2);
      c.putBytes(at, d.colourThumbs.data() + kThumb * k, kThumb);
      at += kThumb;
    }
    putAddr(c, kRecordAddrs + 3 * i, at, kBase);
    c.putBytes(at, d.record.data(), d.record.size());
    at += d.record.size();
    out->stitches += d.stitches;
  }

  // The closing tables must fit as well as the designs.
  const size_t s = ColourBlockTotal(designs), r = at + 2 * n, end = r + 11 + 4 * n + s;
  if (end > c.size) {
    out->failedDesign = n - 1;
    return kMsgCardFull;
  }
  fill(c, at, n, 0x03);
  putAddr(c, r, r + 11, kBase);
  putAddr(c, r + 3, r + 11 + 2 * n, kBase);
  putAddr(c, r + 6, r + 11 + 4 * n, kBase);
  c.put16le(r + 9, 0);
  uint32_t u = 0;
  size_t list = r + 11 + 4 * n;
  for (size_t i = 0; i < n; ++i) {
    c.put16le(r + 11 + 2 * i, u);
    c.put16le(r + 11 + 2 * n + 2 * i, u);
    u += designs[i].changes + 1;
    c.putBytes(list, designs[i].colours.data(), designs[i].colours.size());
    list += designs[i].colours.size();
  }
  putAddr(c, kThreesAddr, at, kBase);
  putAddr(c, kAfterThreesAddr, at + n, kBase);
  putAddr(c, kColourRecordAddr, r, kBase);
  putAddr(c, kEndAddr, end, kBase);
  // The size counts from the buffer start, mask included.
  out->cardSize = uint32_t(kMaskSize + end);
  return 0;
}

}  // namespace svx::cards

using namespace svx::cards;

// The buffer is filled with 0xFF, so without "mask.crd" its lower 512 KiB stay erased; at most
// kMaskSize bytes of the file are copied.
extern "C" int32_t Compile28F010(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc;  // "Size" changes nothing: the image is the same in both modes
  (void)argv;
  CompileJob job;
  job.owner = wnd;
  job.temp = temp;
  job.data = data;
  if (CountDesignFiles(&job, 1023) != 0) return -1;
  const std::string type = quib::ItemText(data, items::kType, 15);
  ImageBuffer image;
  if (!image.allocate(kMaskSize + SmallCardSize(type.c_str()), 0xFF)) return -1;
  const std::vector<uint8_t> mask = ReadDataFile("mask.crd", kMaskSize);
  if (!mask.empty()) std::memcpy(image.data, mask.data(), mask.size());
  if (PrepareDesigns(&job, PesNameRule::FromLastDot) != 0) return -1;
  SmallLayoutResult out;
  int m = LayoutSmallCard(job.designs, svx::ByteSpan{image.data, image.size}, &out);
  if (m != 0) {
    // Other refusals name the last row, since the list has no failing design then.
    const std::string path = m == kMsgCardFull ? DesignSourcePath(job, out.failedDesign)
                                               : (job.rows.empty() ? std::string() : job.rows.back());
    if (m == kMsgCardFull)
      KeepOverflow(data, job, image.size, [](const std::vector<CardDesign>& designs, svx::ByteSpan b, uint32_t* end) {
        SmallLayoutResult r;
        const int msg = LayoutSmallCard(designs, b, &r);
        *end = r.cardSize;
        return msg;
      });
    ShowPathMessage(wnd, 64, m, path);
    return -1;
  }
  StorePicTable(temp, job.designs);
  // The debug copy is capped at 640 KiB, the mask area plus a 28F010's 128 KiB.
  WriteDebugImage(data, image.data, image.size < kSmallDebugBytes ? image.size : kSmallDebugBytes);
  return HandOverImage(data, &image, out.cardSize, out.stitches);
}
