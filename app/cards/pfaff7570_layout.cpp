// Pfaff 7570 card image: the design form and the compile over a byte span.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cards/pfaff7570_image.h"
#include "design/bit_picture.h"
#include "plat/plat.h"

namespace svx::cards {
namespace {

// The first bytes of the image, copied to offset 0.
constexpr uint8_t kCisStart[] = {0x13, 0x03, 0x43, 0x49, 0x53, 0x40};
constexpr uint8_t kTextsFixed[] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
// Written directly after the texts.
constexpr uint8_t kAfterTexts[] = {0x41, 0x0C, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x02, 0x00, 0x00, 0x18, 0x02, 0x1F, 0xD5, 0x14, 0x00};
constexpr uint8_t kBlockStart[] = {0x01, 0x01, 0x00, 0x04, 0xA5, 0x5A, 0xF0, 0x96,
                                   0x14, 0x4A, 0x48, 0x3C, 0x00, 0x00, 0x00, 0x01, 0x10};
// Card block 77 to 90: 16, 8B00, 8B16, 16, 8000, 8AFF, 8700, 8C70.
constexpr uint8_t kBlockTail[] = {0x10, 0x8B, 0x00, 0x8B, 0x16, 0x10, 0x80,
                                  0x00, 0x8A, 0xFF, 0x87, 0x00, 0x8C, 0x70};
constexpr uint8_t kFixedMarks[] = {0x10, 0x80, 0xD2, 0x80, 0xD3, 0x80, 0xD5, 0x10, 0x80, 0xCD, 0x80,
                                   0xCE, 0x80, 0xD0, 0x10, 0x80, 0xD2, 0x80, 0x91, 0x80, 0xD9};
constexpr uint8_t kEntryLead[] = {'o', 'U'};
// Written before each of the two size bytes of an entry, at offsets 39 and 43.
constexpr uint8_t kEntryLimit[] = {0xFF, 0xFF, 0xC0};
constexpr const char* kDefaultText = "Stevanox3";
constexpr int kDefaultTitleNumber = 1001;

struct ChipBanks {
  const char* type;
  uint32_t banks;
};
// Chips of other sizes than the 512 KB card; any other name is taken as 16 banks.
constexpr ChipBanks kChipBanks[] = {{"29C010", 4}, {"29C020", 8}, {"28F020", 8}};
constexpr uint32_t kDefaultBanks = 16;

// The window address of an offset within its bank: offset 3184 gives 0x8C70.
uint32_t windowOf(size_t offset) { return kPfWindow + uint32_t(offset % kPfBankSize); }

// Offset 65552 is written as bank byte 0x12 and window 0x8010, which bankedOffset in the decode
// reads back.
void putBanked(ByteSpan& s, size_t at, size_t offset) {
  s.put8(at, kPfBankBase + uint32_t(offset / kPfBankSize));
  s.put16be(at + 1, windowOf(offset));
}

// ---- The design form ----

struct StreamFrame {
  int32_t minx, maxy;
  int32_t x(const NeedlePoint& p) const { return p.x - minx; }
  // Measured from minx and maxy, so a point inside the path's extents gives 0 to width in x and 0
  // to height in y.
  int32_t y(const NeedlePoint& p) const { return maxy - p.y; }  // y grows upwards
};

// The colour-table entry of each block: thread colours in order of first use, 16 at most.
std::vector<uint32_t> blockEntries(const NeedlePath& path, std::vector<Rgb>* table) {
  std::vector<uint32_t> entries;
  std::vector<Rgb> distinct;
  for (const Rgb& c : path.blockColours) {
    auto it = std::find_if(distinct.begin(), distinct.end(),
                           [&](const Rgb& d) { return d.r == c.r && d.g == c.g && d.b == c.b; });
    // The index of the colour found, or for a new colour the size before it is added.
    const size_t index = size_t(it - distinct.begin());
    if (it == distinct.end()) distinct.push_back(c);
    // Past 16 distinct colours entries wrap: the 17th colour gets entry 0 and sews with the first
    // colour's table entry.
    entries.push_back(uint32_t(index % kPfColourEntries));
  }
  // Only the first 16 colours go into the table.
  distinct.resize(std::min<size_t>(distinct.size(), kPfColourEntries));
  *table = distinct;
  return entries;
}

void putAbsolute(std::vector<uint8_t>& s, uint8_t code, int32_t x, int32_t y) {
  s.push_back(code);
  // Negative values are written as their low 16 bits.
  AppendBe16(s, uint32_t(x));
  AppendBe16(s, uint32_t(y));
}

std::vector<uint8_t> stream(const NeedlePath& path, const std::vector<uint32_t>& entries, const std::vector<Rgb>& table,
                            const StreamFrame& f) {
  std::vector<uint8_t> s = {kPfStart};
  // The stream opens with the start mark and one table record (code, entry, r, g, b) per distinct
  // colour.
  for (size_t n = 0; n < table.size(); ++n) s.insert(s.end(), {kPfColourTable, uint8_t(n), table[n].r, table[n].g, table[n].b});
  int32_t x = 0, y = 0;
  // -1 matches no block, so a colour record comes before the first point.
  int64_t block = -1;
  for (const NeedlePoint& p : path.points) {
    if (int64_t(p.block) != block) {
      block = p.block;
      // A block without an entry falls back to entry 0.
      s.insert(s.end(), {kPfColour, uint8_t(p.block < entries.size() ? entries[p.block] : 0)});
    }
    // Deltas are taken from the last position, which starts at the frame origin (0, 0).
    const int32_t nx = f.x(p), ny = f.y(p), dx = nx - x, dy = ny - y;
    // Jumps are always absolute; a stitch is relative when both deltas fit a signed byte, so dx
    // 130 makes a long stitch.
    if (p.jump) putAbsolute(s, kPfJump, nx, ny);
    else if (std::abs(dx) <= 127 && std::abs(dy) <= 127) s.insert(s.end(), {kPfStitch, uint8_t(int8_t(dx)), uint8_t(int8_t(dy))});
    else putAbsolute(s, kPfLongStitch, nx, ny);
    x = nx, y = ny;
  }
  // The end code closes the stream.
  s.push_back(kPfEnd);
  return s;
}

// A 48 x 48 picture of the sewn positions of the blocks whose entry is `entry` (any: -1).
void appendPicture(const NeedlePath& path, const std::vector<uint32_t>& entries, int64_t entry, std::vector<uint8_t>* out) {
  std::vector<BitPoint> points;
  // Jumps are left out of every picture.
  for (const NeedlePoint& p : path.points)
    if (!p.jump && (entry < 0 || (p.block < entries.size() && entries[p.block] == entry))) points.push_back({p.x, p.y});
  BitPicture pic = MakeBitPicture(kPfPictureSide, kPfPictureSide);
  // Threshold 0: every pixel a needle goes into is drawn.
  DrawBitPicture(points, PictureExtents{path.minx, path.miny, path.maxx, path.maxy}, 0, BitPictureLayout{}, &pic);
  out->insert(out->end(), pic.bits.begin(), pic.bits.end());
}

// ---- The image ----

size_t writeTexts(ByteSpan& s, const PfaffInfo& info) {
  std::vector<uint8_t> t(std::begin(kTextsFixed), std::end(kTextsFixed));
  const std::string copyright = info.copyright.empty() ? kDefaultText : info.copyright;
  t.insert(t.end(), copyright.begin(), copyright.end());
  t.push_back(0);
  t.insert(t.end(), info.project.begin(), info.project.end());
  if (!info.version.empty()) {
    const std::string v = " V" + info.version;
    t.insert(t.end(), v.begin(), v.end());
  }
  t.push_back(0);
  s.put8(kPfTextLength, uint32_t(t.size()));
  s.putBytes(kPfTexts, t.data(), t.size());
  s.putBytes(kPfTexts + t.size(), kAfterTexts, sizeof kAfterTexts);
  return t.size();
}

void writeCardBlock(ByteSpan& s) {
  s.putBytes(kPfCardBlock, kBlockStart, sizeof kBlockStart);
  for (uint32_t j = 0; j < kPfTitleCount; ++j)
    s.put16be(kPfCardBlock + kPfBlkTitles + 2 * j, windowOf(kPfTitles + kPfTitleBytes * j));
  // Clears card block bytes 49 to 76, including the group table at 51, before group 1 gets its
  // start entry; the count at 55 is written once layout ends.
  std::memset(s.data + kPfCardBlock + 49, 0, 28);
  s.put8(kPfCardBlock + 53, 3);
  s.put8(kPfCardBlock + kPfBlkListStart, kPfListEntry);
  s.putBytes(kPfCardBlock + 77, kBlockTail, sizeof kBlockTail);
}

void writeTitles(ByteSpan& s, const std::string& title) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %04d", kDefaultText, kDefaultTitleNumber);
  char field[kPfTitleBytes] = {};
  // The title is cut or padded to 14 characters, with the null in the 15th byte; all 16 titles get
  // the same field.
  std::snprintf(field, sizeof field, "%-14.14s", title.empty() ? text : title.c_str());
  for (uint32_t j = 0; j < kPfTitleCount; ++j) s.putBytes(kPfTitles + kPfTitleBytes * j, field, kPfTitleBytes);
}

void writeEntry(ByteSpan& s, size_t e, size_t a, const PfaffDesign& d) {
  const uint32_t p = d.pictures;
  // The stream follows the pictures: one picture when P is 1, else P + 1, so P 3 puts it 4 x 288 =
  // 1152 bytes after a.
  const size_t streamAt = a + kPfPicture * (p == 1 ? 1 : p + 1);
  // One past the last byte; only its window is written, and the decode takes the bank of the
  // stream start.
  const size_t streamEnd = a + d.data.size();
  s.putBytes(e + kPfEntKind, kEntryLead, 2);
  s.put8(e + kPfEntPictures, p);
  s.put16be(e + 3, 0);
  s.put8(e + 5, 16);
  s.put8(e + 6, 0x20);
  s.put16be(e + kPfEntX0, uint32_t(d.x0));
  s.put16be(e + kPfEntLastX, uint32_t(d.lastX));
  s.put16be(e + kPfEntWidth, uint32_t(d.width));
  s.put16be(e + kPfEntY0, uint32_t(d.y0));
  s.put16be(e + kPfEntHeight, uint32_t(d.height));
  // P 3 gives mask 7.
  s.put16be(e + kPfEntMask, (1u << p) - 1);
  putBanked(s, e + kPfEntStream, streamAt);
  s.put16be(e + kPfEntStreamEnd, windowOf(streamEnd));
  s.put16be(e + kPfEntSelf, windowOf(e + 49));
  s.put8(e + 26, 15);
  s.put8(e + 27, 18);
  std::memset(s.data + e + 28, 0, 11);
  s.putBytes(e + 39, kEntryLimit, 3);
  // Size bytes are a fifth of the size: width 1150 gives 230, and a width of 1280 would need 256.
  s.put8(e + 42, uint32_t(d.width * 2 / 10));
  s.putBytes(e + 43, kEntryLimit, 3);
  s.put8(e + 46, uint32_t(d.height * 2 / 10));
  s.put16be(e + 47, 0xFFFF);
  s.put8(e + 49, p == 1 ? 8 : 2 * p + 8);
  const bool small = d.width < kPfSmallHoop && d.height < kPfSmallHoop;
  s.put8(e + kPfEntHoop, small ? 1 : 2);
  int32_t cx = 0, cy = 0;
  // Offsets that centre the design in its hoop: width 600 in the small hoop gives 100; a design
  // larger than the large hoop gets 0.
  if (small) cx = (kPfSmallHoop - d.width) / 2, cy = (kPfSmallHoop - d.height) / 2;
  else if (d.width <= kPfMaxWidth && d.height <= kPfMaxHeight) cx = (kPfMaxWidth - d.width) / 2, cy = (kPfMaxHeight - d.height) / 2;
  s.put16be(e + kPfEntCentre, uint32_t(cx));
  s.put16be(e + kPfEntCentre + 2, uint32_t(cy));
  s.put16be(e + kPfEntPictureAt, windowOf(a));
  size_t at = e + kPfEntFixed;
  // With more than one picture, the addresses of pictures 1 to P follow the 57 fixed bytes, two
  // bytes each.
  for (uint32_t k = 1; p > 1 && k <= p; ++k, at += 2) s.put16be(at, windowOf(a + kPfPicture * k));
  // The name goes after the 16 name addresses, and every one of them points to it.
  const size_t name = at + kPfEntNameAddresses;
  for (uint32_t k = 0; k < 16; ++k, at += 2) s.put16be(at, windowOf(name));
  // With its null byte; the entry's length then equals PfaffEntrySize.
  s.putBytes(name, d.name.c_str(), d.name.size() + 1);
}

// The first design the directory of bank 0 cannot hold, or designs.size().
size_t directoryOverflow(const std::vector<PfaffDesign>& designs, uint32_t listRows) {
  // When the reserve alone does not fit bank 0, the first refused design is the row count that
  // fits: (32768 - 3184) / 120 = 246.
  if (size_t(kPfDirectory) + size_t(kPfReservePerDesign) * listRows > kPfBankSize)
    return std::min<size_t>((kPfBankSize - kPfDirectory) / kPfReservePerDesign, designs.size());
  size_t used = 0;
  for (size_t i = 0; i < designs.size(); ++i) {
    // Otherwise the real entry sizes are added until the directory passes the bank's end.
    used += PfaffEntrySize(designs[i]);
    if (kPfDirectory + used > kPfBankSize) return i;
  }
  return designs.size();
}

}  // namespace

uint32_t PfaffBanks(const char* type) {
  for (const ChipBanks& c : kChipBanks)
    if (type && strcasecmp(type, c.type) == 0) return c.banks;
  return kDefaultBanks;
}

std::string PfaffName(const std::string& path) {
  std::string name = plat::fileName(path);
  const size_t dot = name.find_last_of('.');
  // Only the last extension is cut, and the name is kept to 31 characters.
  if (dot != std::string::npos) name.resize(dot);
  return name.substr(0, kPfMaxName);
}

void ConvertToPfaff(const NeedlePath& path, const std::string& name, PfaffDesign* out) {
  *out = PfaffDesign{};
  out->name = name.substr(0, kPfMaxName);
  std::vector<Rgb> table;
  const std::vector<uint32_t> entries = blockEntries(path, &table);
  const StreamFrame f{path.minx, path.maxy};
  if (!path.points.empty()) {
    // Frame coordinates of the first point and the x of the last; an empty path leaves 0.
    out->x0 = f.x(path.points.front()), out->y0 = f.y(path.points.front());
    out->lastX = f.x(path.points.back());
  }
  out->width = path.maxx - path.minx;
  out->height = path.maxy - path.miny;
  out->stitches = path.stitches;
  // One picture per entry the design uses, when it uses more than one.
  std::vector<uint32_t> used;
  // The distinct entries of the blocks that have points.
  for (const NeedlePoint& p : path.points)
    if (p.block < entries.size() && std::find(used.begin(), used.end(), entries[p.block]) == used.end())
      used.push_back(entries[p.block]);
  std::sort(used.begin(), used.end());
  // With a single entry P is 1 and only the full picture is written.
  out->pictures = used.size() > 1 ? uint32_t(used.size()) : 1;
  appendPicture(path, entries, -1, &out->data);
  // The full picture comes first, then one picture per entry in ascending entry order, then the
  // stream.
  for (size_t k = 0; used.size() > 1 && k < used.size(); ++k) appendPicture(path, entries, used[k], &out->data);
  const std::vector<uint8_t> s = stream(path, entries, table, f);
  out->data.insert(out->data.end(), s.begin(), s.end());
}

uint32_t PfaffEntrySize(const PfaffDesign& d) {
  return uint32_t(kPfEntFixed + (d.pictures > 1 ? 2 * d.pictures : 0) + kPfEntNameAddresses + d.name.size() + 1);
}

bool PfaffFitsMachine(const PfaffDesign& d) {
  return d.width <= kPfMaxWidth && d.height <= kPfMaxHeight && d.data.size() <= kPfMaxData;
}

int LayoutPfaffImage(const std::vector<PfaffDesign>& designs, const PfaffInfo& info, uint32_t listRows, ByteSpan image,
                     PfaffLayoutResult* out) {
  *out = PfaffLayoutResult{};
  constexpr int kMsgCardFull = 104, kMsgTooMany = 125;
  // Only whole banks count: 512 KB gives 16.
  const uint32_t banks = uint32_t(image.size / kPfBankSize);
  if (banks == 0) return kMsgCardFull;
  if (designs.size() > kPfMaxDesigns) {
    out->failedDesign = kPfMaxDesigns;
    return kMsgTooMany;
  }
  const size_t over = directoryOverflow(designs, listRows);
  // The reserve test is repeated because directoryOverflow returns designs.size() when there are
  // fewer designs than the 246 rows that fit.
  if (over < designs.size() || size_t(kPfDirectory) + size_t(kPfReservePerDesign) * listRows > kPfBankSize) {
    out->failedDesign = over;
    return kMsgTooMany;
  }
  std::memcpy(image.data, kCisStart, sizeof kCisStart);
  writeTexts(image, info);
  writeCardBlock(image);
  image.putBytes(kPfFixedMarks, kFixedMarks, sizeof kFixedMarks);
  writeTitles(image, info.cardTitle);
  size_t entries = 0;
  for (const PfaffDesign& d : designs) entries += PfaffEntrySize(d);
  std::vector<size_t> free(banks);
  // Bank 0's data starts after the directory, sized by the larger of reserve and entries: 10 rows
  // with 900 bytes of entries give 3184 + 1200 = 4384.
  free[0] = kPfDirectory + std::max<size_t>(size_t(kPfReservePerDesign) * listRows, entries);
  // free holds image offsets, so each other bank starts at its first byte.
  for (uint32_t b = 1; b < banks; ++b) free[b] = size_t(b) * kPfBankSize;
  std::vector<bool> used(banks, false);
  used[0] = true;
  size_t e = kPfDirectory;
  for (size_t i = 0; i < designs.size(); ++i) {
    const PfaffDesign& d = designs[i];
    uint32_t b = 0;
    while (b < banks && size_t(b + 1) * kPfBankSize - free[b] <= d.data.size()) ++b;
    if (b == banks) {
      out->failedDesign = i;
      return kMsgCardFull;
    }
    const size_t a = free[b];
    image.putBytes(a, d.data.data(), d.data.size());
    // List slot i at 856 + 3i points to the design's entry.
    putBanked(image, kPfDesignAddresses + 3 * i, e);
    writeEntry(image, e, a, d);
    // Entries are packed one after another.
    e += PfaffEntrySize(d);
    free[b] += d.data.size();
    used[b] = true;
    out->stitches += d.stitches;
  }
  image.put8(kPfCardBlock + kPfBlkListCount, uint32_t(designs.size()));
  for (uint32_t b = 0; b < banks; ++b)
    if (used[b]) out->cardSize = std::max(out->cardSize, uint32_t(free[b]));
  return 0;
}

}  // namespace svx::cards
