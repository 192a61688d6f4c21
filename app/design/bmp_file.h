// Windows bitmap files: the 200 x 200 8-bit design preview, the 1-bit thumbnail bitmaps, and
// reading an 8-bit bitmap back.
#pragma once

#include <cstdint>
#include <vector>

#include "plat/bytes.h"
#include "design/thread_colours.h"

namespace svx {

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kBmpInfoHeaderSize = 40;
constexpr size_t kPreviewBmpBitsAt = 1078;    // file header, information header, 256 entries
constexpr size_t kPreviewBmpFileSize = 41078;

// The preview file: thread palette from entry 0 (at most 255 entries), zeros after it, the
// background at entry 255; pixels given top row first are stored bottom-up.
std::vector<uint8_t> PreviewBmpFile(const std::vector<uint8_t>& pixels, const std::vector<Rgb>& palette, Rgb background);

// A file around a device-independent bitmap: its information header, colour table and bits.
std::vector<uint8_t> BmpFileOf(const std::vector<uint8_t>& header, const std::vector<uint8_t>& colours,
                               const std::vector<uint8_t>& bits);

// An uncompressed 8-bit bitmap as read back.
struct IndexedBitmap {
  int32_t width = 0, height = 0;
  std::vector<Rgb> palette;      // as many entries as the file holds (at most 256)
  std::vector<uint8_t> pixels;   // top row first
};

// False when the file is not an uncompressed 8-bit bitmap that lies within the data.
bool ReadIndexedBmp(ByteView file, IndexedBitmap* out);

}  // namespace svx
