// Windows bitmap files. Layout: file header ("BM", file size, reserved, offset of the bits),
// information header (size 40, width, height, planes, bits a pixel, compression, image size,
// pixels per metre across and down, colours used, colours important), colour table of
// (blue, green, red, 0) entries, then rows bottom-up, each padded to 4 bytes.
#include "design/bmp_file.h"

#include <algorithm>

namespace svx {
namespace {

// Offsets within the 14-byte file header.
constexpr size_t kFileSizeField = 2, kBitsOffsetField = 10;
// Offsets from the start of the information header.
constexpr size_t kInfoWidth = 4, kInfoHeight = 8, kInfoPlanes = 12, kInfoBitCount = 14, kInfoCompression = 16;
constexpr size_t kInfoImageSize = 20, kInfoXPerMetre = 24, kInfoYPerMetre = 28, kInfoColoursUsed = 32;
constexpr uint32_t kPreviewXPerMetre = 3780, kPreviewYPerMetre = 1220;
constexpr uint32_t kPaletteEntries = 256;
constexpr size_t kEntryBytes = 4;
constexpr int32_t kLargestSide = 1 << 15;  // what this reader accepts, far above any preview

// Rows are padded to 4 bytes: 201 pixels at 8 bits take (1608 + 31) / 32 * 4 = 204 bytes.
size_t rowBytes(uint32_t width, uint32_t bits) { return (size_t(width) * bits + 31) / 32 * 4; }

}  // namespace

// Always 200 x 200 at 8 bits: 14 + 40 + 256 * 4 = 1078 bytes before the bits, plus 40,000 bytes of
// pixels, gives 41,078. Compression stays 0 from the zero fill.
std::vector<uint8_t> PreviewBmpFile(const std::vector<uint8_t>& pixels, const std::vector<Rgb>& palette, Rgb background) {
  constexpr uint32_t n = 200;
  std::vector<uint8_t> file(kPreviewBmpFileSize, 0);
  ByteSpan s{file.data(), file.size()};
  s.putBytes(0, "BM", 2);
  s.put32le(kFileSizeField, uint32_t(kPreviewBmpFileSize));
  s.put32le(kBitsOffsetField, uint32_t(kPreviewBmpBitsAt));
  const size_t info = kBmpFileHeaderSize;
  s.put32le(info, kBmpInfoHeaderSize);
  s.put32le(info + kInfoWidth, n);
  s.put32le(info + kInfoHeight, n);
  s.put16le(info + kInfoPlanes, 1);
  s.put16le(info + kInfoBitCount, 8);
  s.put32le(info + kInfoImageSize, n * n);
  s.put32le(info + kInfoXPerMetre, kPreviewXPerMetre);
  s.put32le(info + kInfoYPerMetre, kPreviewYPerMetre);
  s.put32le(info + kInfoColoursUsed, kPaletteEntries);
  auto entry = [&](size_t i, Rgb c) {
    const uint8_t bgr0[kEntryBytes] = {c.b, c.g, c.r, 0};
    s.putBytes(info + kBmpInfoHeaderSize + kEntryBytes * i, bgr0, kEntryBytes);
  };
  // At most 255 thread colours are copied, so entry 255 is always the background; unused entries
  // in between stay zero.
  for (size_t i = 0; i < std::min<size_t>(palette.size(), kPaletteEntries - 1); ++i) entry(i, palette[i]);
  entry(kPaletteEntries - 1, background);
  // With fewer than 40,000 pixels the bits stay zero, so every pixel shows entry 0.
  if (pixels.size() >= size_t(n) * n)
    for (uint32_t y = 0; y < n; ++y) s.putBytes(kPreviewBmpBitsAt + size_t(n - 1 - y) * n, pixels.data() + size_t(y) * n, n);
  return file;
}

// Only the file header is written here; width, height and the rest come from the caller's header.
// The bits start right after header and colours.
std::vector<uint8_t> BmpFileOf(const std::vector<uint8_t>& header, const std::vector<uint8_t>& colours,
                               const std::vector<uint8_t>& bits) {
  const size_t bitsAt = kBmpFileHeaderSize + header.size() + colours.size();
  std::vector<uint8_t> file(bitsAt + bits.size(), 0);
  ByteSpan s{file.data(), file.size()};
  s.putBytes(0, "BM", 2);
  s.put32le(kFileSizeField, uint32_t(file.size()));
  s.put32le(kBitsOffsetField, uint32_t(bitsAt));
  s.putBytes(kBmpFileHeaderSize, header.data(), header.size());
  s.putBytes(kBmpFileHeaderSize + header.size(), colours.data(), colours.size());
  s.putBytes(bitsAt, bits.data(), bits.size());
  return file;
}

bool ReadIndexedBmp(ByteView file, IndexedBitmap* out) {
  const size_t info = kBmpFileHeaderSize;
  uint32_t bitsAt = 0, headerSize = 0, w = 0, h = 0, bitCount = 0, compression = 0, used = 0;
  // Any of these fields lying outside the data makes the read fail before anything is used.
  if (!file.equals(0, "BM", 2) || !file.u32le(kBitsOffsetField, &bitsAt) || !file.u32le(info, &headerSize) ||
      !file.u32le(info + kInfoWidth, &w) || !file.u32le(info + kInfoHeight, &h) ||
      !file.u16le(info + kInfoBitCount, &bitCount) || !file.u32le(info + kInfoCompression, &compression) ||
      !file.u32le(info + kInfoColoursUsed, &used))
    return false;
  // Taken as signed, so the check below turns away negative, top-down heights.
  const int32_t width = int32_t(w), height = int32_t(h);  // a negative height would be top-down
  if (bitCount != 8 || compression != 0 || width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
    return false;
  // A colour count of 0 or over 256 reads a full 256-entry table.
  const size_t entries = used == 0 || used > kPaletteEntries ? kPaletteEntries : used;
  // The colour table follows the header at its stated size, so headers larger than 40 bytes are
  // accepted.
  const size_t table = info + headerSize, stride = rowBytes(w, 8);
  // With both sides at most 32,768, stride * h stays near 2^30 and cannot overflow a 64-bit size.
  if (headerSize < kBmpInfoHeaderSize || !file.has(table, entries * kEntryBytes) || !file.has(bitsAt, stride * h))
    return false;
  out->width = width, out->height = height;
  out->palette.clear();
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = file.data + table + kEntryBytes * i;
    // Entries are stored blue, green, red.
    out->palette.push_back(Rgb{e[2], e[1], e[0]});
  }
  out->pixels.resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    std::copy_n(file.data + bitsAt + size_t(h - 1 - y) * stride, w, out->pixels.data() + size_t(y) * w);
  return true;
}

}  // namespace svx
