// A PEC thumbnail as a screen bitmap for the thumbnail editor, and back.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"

namespace svx {
namespace {

// openThumbnail refuses design files shorter than this.
constexpr size_t kMinDesignFile = 536;
// ThumbnailShape accepts a row width of 1..16 leading zero bytes; anything else falls back to the
// standard shape.
constexpr size_t kMaxRowZeros = 16;
constexpr uint32_t kDibHeaderSize = 40;
// Resolution values written into the bitmap's DIB header.
constexpr int32_t kPixelsPerMetreX = 3790, kPixelsPerMetreY = 3560;
constexpr size_t kBmpFileHeader = 14;

struct DesignRef {
  std::string path;
  uint32_t index = 0;
  std::string ext;
};

// For example, "a/Rose.PES,2" gives path "a/Rose.PES", index 2 and ext "pes". A comma counts only
// after the last dot, so "a,b/c.pes" keeps its comma in the path. A path with no dot gets an empty
// ext.
DesignRef parseRef(const char* designRef) {
  DesignRef s;
  s.path = designRef ? designRef : "";
  size_t comma = s.path.find_last_of(',');
  size_t dot = s.path.find_last_of('.');
  if (comma != std::string::npos && dot != std::string::npos && comma > dot) {
    s.index = uint32_t(std::strtoul(s.path.c_str() + comma + 1, nullptr, 10));
    s.path.resize(comma);
  }
  if (dot != std::string::npos) s.ext = s.path.substr(dot + 1);
  for (char& c : s.ext) c = char(std::tolower(uint8_t(c)));
  return s;
}

// Mirrors the bit order of a byte by swapping nibbles, then bit pairs, then single bits; for
// example, 0x01 becomes 0x80 and 0xC0 becomes 0x03. This mirrors the pixel order within each byte
// between the thumbnail and the bitmap.
uint8_t reverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A design file seen as a PEC file image: file bytes, the image (for a PES file: 8 bytes, then
// the file from its PEC offset) and where image offsets lie in the file.
struct ThumbSource {
  std::vector<uint8_t> file;
  // Only `file` is written back by StoreThumbnailBitmap; `image` is used for reading and for
  // locating the thumbnail.
  std::vector<uint8_t> image;
  size_t fileDelta = 0;  // file offset = image offset + fileDelta
  bool pec = false;
  size_t thumb = 0;      // in the image
  uint32_t rowBytes = 0, rows = 0;
};

// For a PES file, the image is kPecFileBlock zero bytes followed by the file from its PEC offset,
// so image offsets match those of a PEC file. For example, a PEC offset of 1000 gives fileDelta
// 992 when kPecFileBlock is 8. Requiring pec >= kPecFileBlock keeps fileDelta from going below
// zero. s.index chooses the design that WalkToPecDesign walks to.
bool openThumbnail(const DesignRef& s, ThumbSource* src) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (ReadWholeFile(s.path.c_str(), &data, &size) < 0) return false;
  src->file.assign(data, data + size);
  std::free(data);
  ByteView f{src->file.data(), src->file.size()};
  if (size < kMinDesignFile) return false;
  if (f.equalsNoCase(0, "#pec", 4)) {
    src->pec = true;
    src->image = src->file;
  } else if (f.equalsNoCase(0, "#pes", 4)) {
    uint32_t pec = PesPecOffset(f);
    if (pec > size || pec < kPecFileBlock) return false;
    src->image.assign(kPecFileBlock, 0);
    src->image.insert(src->image.end(), src->file.begin() + pec, src->file.end());
    src->fileDelta = pec - kPecFileBlock;
  } else {
    return false;
  }
  ByteView img{src->image.data(), src->image.size()};
  PecBlock b;
  if (WalkToPecDesign(img, kPecFileBlock, s.index, &b) != 0 || b.thumbStart >= img.size) return false;
  src->thumb = b.thumbStart;
  ThumbnailShape(img.data + b.thumbStart, img.size - b.thumbStart, &src->rowBytes, &src->rows);
  // The thumbnail must lie within the data, for PES files as for PEC files.
  return uint64_t(src->rows) * src->rowBytes + src->thumb <= img.size;
}

}  // namespace

// The run of leading zero bytes, counted up to 17, is taken as the row width; rows are then
// counted while the byte at each multiple of that width is set. For example, 6 zeros, set bytes at
// 6, 12 and 18, and a zero at 24 give rowBytes 6 and rows 5. A run of 0 or more than 16 gives the
// standard kThumbRowBytes × kThumbRows shape.
void ThumbnailShape(const uint8_t* thumb, size_t avail, uint32_t* rowBytes, uint32_t* rows) {
  size_t zeros = 0;
  while (zeros < avail && zeros <= kMaxRowZeros && thumb[zeros] == 0) ++zeros;
  if (zeros == avail) zeros = kThumbRowBytes;  // no set byte at all
  if (zeros == 0 || zeros > kMaxRowZeros) {
    *rowBytes = uint32_t(kThumbRowBytes);
    *rows = uint32_t(kThumbRows);
    return;
  }
  uint32_t r = 1;
  while (size_t(r) * zeros < avail && thumb[size_t(r) * zeros] != 0) ++r;
  *rowBytes = uint32_t(zeros);
  *rows = r + 1;  // row 0, the marked rows, and the closing row
}

}  // namespace svx

using namespace svx;

// A .bmp file must hold the 14-byte file header, the 40-byte DIB header and a 2-colour palette,
// and its pixel offset (at byte 10) must fall inside the file. Width and height are read from DIB
// offsets 4 and 8. Any failure shows message 130 and returns 0.
extern "C" int LoadThumbnailBitmap(const char* designRef, ThumbnailBitmap* out) {
  DesignRef s = parseRef(designRef);
  if (s.ext == "bmp") {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool ok = ReadWholeFile(s.path.c_str(), &data, &size) == 0 && size >= kBmpFileHeader + kDibHeaderSize + 8 &&
              data[0] == 'B' && data[1] == 'M';
    if (ok) {
      uint32_t bitsAt = LoadLe32(data + 10);
      ok = bitsAt <= size && bitsAt >= kBmpFileHeader + kDibHeaderSize + 8;
      if (ok) {
        out->header.assign(data + kBmpFileHeader, data + kBmpFileHeader + kDibHeaderSize);
        out->colours.assign(data + kBmpFileHeader + kDibHeaderSize, data + kBmpFileHeader + kDibHeaderSize + 8);
        out->bits.assign(data + bitsAt, data + size);
        out->width = int32_t(LoadLe32(out->header.data() + 4));
        out->height = int32_t(LoadLe32(out->header.data() + 8));
      }
    }
    std::free(data);
    if (!ok) ShowDesignMessage(0, 130, kMbOk | kMbIconStop, {s.path});
    return ok ? 1 : 0;
  }
  ThumbSource src;
  if ((s.ext != "pes" && s.ext != "pec") || !openThumbnail(s, &src)) {
    ShowDesignMessage(0, 130, kMbOk | kMbIconStop, {s.path});
    return 0;
  }
  // BMP rows are padded to 4 bytes, so w=6 gives a stride of 8, and each byte holds 8 pixels.
  const uint32_t w = src.rowBytes, rows = src.rows, stride = (w + 3) & ~3u;
  out->width = int32_t(8 * w);
  out->height = int32_t(rows);
  out->header.assign(kDibHeaderSize, 0);
  ByteSpan hdr{out->header.data(), out->header.size()};
  // The DIB header has size 40, width 8w, a positive height (bottom-up rows), 1 plane, 1 bit per
  // pixel, rows × stride image bytes and the resolution.
  hdr.put32le(0, kDibHeaderSize);
  hdr.put32le(4, 8 * w);
  hdr.put32le(8, rows);
  hdr.put16le(12, 1);
  hdr.put16le(14, 1);
  hdr.put32le(20, rows * stride);
  hdr.put32le(24, kPixelsPerMetreX);
  hdr.put32le(28, kPixelsPerMetreY);
  // Palette entries are blue, green, red, reserved: index 0 is white and index 1 is black, so a
  // set thumbnail bit shows as black.
  out->colours = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};  // white, black
  out->bits.assign(size_t(rows) * stride, 0);
  for (uint32_t r = 0; r < rows; ++r) {
    // Because the bitmap is bottom-up, bitmap row r takes thumbnail row rows-1-r.
    const uint8_t* from = src.image.data() + src.thumb + size_t(rows - 1 - r) * w;
    for (uint32_t i = 0; i < w; ++i) out->bits[size_t(r) * stride + i] = reverseBits(from[i]);
  }
  return 1;
}

// `bits` must hold rows × stride bytes laid out as LoadThumbnailBitmap produces them. A width
// other than 8w gives message 131; a height other than rows, or a PEC thumbnail shorter than
// kThumbRows, gives message 132. The rows are written into `file` at fileDelta + thumb, so the
// rest of a PES file is kept, and the whole file is then rewritten.
extern "C" int StoreThumbnailBitmap(const char* designRef, const uint8_t* bits, const uint8_t* header) {
  DesignRef s = parseRef(designRef);
  ThumbSource src;
  if ((s.ext != "pes" && s.ext != "pec") || !bits || !header || !openThumbnail(s, &src)) {
    ShowDesignMessage(0, 130, kMbOk | kMbIconStop, {s.path});
    return 0;
  }
  const uint32_t w = src.rowBytes, rows = src.rows, stride = (w + 3) & ~3u;
  if (LoadLe32(header + 4) != 8 * w) {
    ShowDesignMessage(0, 131, kMbOk | kMbIconStop, {s.path});
    return 0;
  }
  if (LoadLe32(header + 8) != rows || (src.pec && rows < kThumbRows)) {
    ShowDesignMessage(0, 132, kMbOk | kMbIconStop, {s.path});
    return 0;
  }
  // The editor's bitmap has the stitched pixels in colour 0.
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* to = src.file.data() + src.fileDelta + src.thumb + size_t(rows - 1 - r) * w;
    // Inverting after the mirror turns colour-0 pixels into set thumbnail bits.
    for (uint32_t i = 0; i < w; ++i) to[i] = uint8_t(~reverseBits(bits[size_t(r) * stride + i]));
  }
  return WriteFileReplacing(s.path, src.file.data(), src.file.size()) ? 1 : 0;
}
