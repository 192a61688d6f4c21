// Thread colours, colour bars and block pictures for the printed pages.
#include "frame/design_threads.h"

#include <cstdlib>

#include "design/bmp_file.h"
#include "design/conversion.h"
#include "design/pec_format.h"
#include "design/pec_route.h"
#include "design/render_preview.h"
#include "design/thread_colours.h"
#include "plat/bytes.h"

namespace svx::frame {

namespace {

// Reads a design's colour blocks and stitch trace, then turns them into the bitmap files that the
// printed pages show. DesignThreads converts the design to a PEC image and reads the colour-block
// count and each block's thread index from it. It then traces the stitches into the caller's
// StitchTrace, whose block numbers give each thread its stitch count. ColourBarBmp and
// BlockPictureBmp take that thread list and trace as input, so DesignThreads has to succeed first.
// Both assemble an uncompressed bitmap from infoHeader and BmpFileOf.
constexpr int kSwatch = 16;
constexpr uint32_t kPixelsPerMetre = 3780;  // 96 dots an inch

// The 40-byte information header of an uncompressed bitmap.
std::vector<uint8_t> infoHeader(uint32_t width, uint32_t height, uint32_t bits, uint32_t imageSize) {
  // The fields in order are the header size, width, height (positive, so rows are stored
  // bottom-up), one plane, the bit depth, no compression, the image size, the two resolutions, and
  // zero for the used and important colour counts.
  std::vector<uint8_t> h;
  AppendLe32(h, uint32_t(kBmpInfoHeaderSize));
  AppendLe32(h, width);
  AppendLe32(h, height);
  AppendLe16(h, 1);
  AppendLe16(h, bits);
  AppendLe32(h, 0);
  AppendLe32(h, imageSize);
  AppendLe32(h, kPixelsPerMetre);
  AppendLe32(h, kPixelsPerMetre);
  AppendLe32(h, 0);
  AppendLe32(h, 0);
  return h;
}

// Frees its pointer with std::free when the scope ends, so every early return in DesignThreads
// releases the PEC image; p must come from the C allocator or be null.
struct FreeOnExit {
  uint8_t* p = nullptr;
  ~FreeOnExit() { std::free(p); }
};

}  // namespace

bool DesignThreads(const std::string& path, std::vector<DesignThread>* threads, StitchTrace* trace, std::string* why) {
  FreeOnExit pec;
  uint32_t size = 0;
  ClearConversionProblem();
  if (ConvertDesignToPec(nullptr, &pec.p, &size, path.c_str(), nullptr, 0) < 0) {
    *why = ConversionProblem("the design cannot be read", path);
    return false;
  }
  PecBlock b;
  if (ParsePecBlock(ByteView{pec.p, size}, kPecFileBlock, &b) != 0) {
    *why = "the design has no readable stitch block";
    return false;
  }
  if (TraceDesign(path.c_str(), nullptr, 0, false, trace) < 0) {
    *why = "the stitches of the design cannot be read";
    return false;
  }
  // The list is cleared only after all three reads succeed, so a failure leaves the caller's list
  // as it was.
  threads->clear();
  for (uint32_t k = 0; k < b.colourBlocks; ++k) {
    const int index = PecColourEntry(b, k);
    const ThreadRecord& t = BrotherEntry(index);
    threads->push_back({BrotherRgb(index), t.number, "Brother", t.name ? t.name : "", 0});
  }
  // Jumps are not counted. A point whose block is at or beyond the PEC colour-block count is
  // skipped, so it never indexes past the list's end.
  for (const TracePoint& p : trace->points)
    if (p.kind != TraceKind::Jump && p.block < threads->size()) ++(*threads)[p.block].stitches;
  return true;
}

std::vector<uint8_t> ColourBarBmp(const std::vector<DesignThread>& threads) {
  const uint32_t width = uint32_t(kSwatch * (threads.empty() ? 1 : threads.size()));
  // BMP rows round up to 4 bytes. Width is a multiple of 16, so 3 × width is already a multiple of
  // 4: 3 threads give 48 pixels and 144 bytes. An empty list still gets one swatch width, left
  // white by the 0xFF fill.
  const uint32_t row = (width * 3 + 3) & ~3u;
  std::vector<uint8_t> bits(size_t(row) * kSwatch, 0xFF);
  for (uint32_t y = 0; y < kSwatch; ++y)
    for (size_t k = 0; k < threads.size(); ++k)
      for (uint32_t x = 0; x < kSwatch; ++x) {
        uint8_t* p = &bits[size_t(y) * row + (k * kSwatch + x) * 3];
        p[0] = threads[k].rgb.b, p[1] = threads[k].rgb.g, p[2] = threads[k].rgb.r;
      }
  return BmpFileOf(infoHeader(width, kSwatch, 24, uint32_t(bits.size())), {}, bits);
}

std::vector<uint8_t> BlockPictureBmp(const StitchTrace& trace, uint32_t block, Rgb colour) {
  StitchTrace alone;
  alone.palette = {Rgb{0, 0, 0}};
  alone.width = trace.width, alone.height = trace.height, alone.turn = trace.turn;
  bool inBlock = false;
  for (TracePoint p : trace.points) {
    // Leaving the block clears inBlock, so the next point back in it starts a fresh stroke instead
    // of a line from where the block was left.
    if (p.block != block) {
      inBlock = false;
      continue;
    }
    if (!inBlock) p.kind = TraceKind::Fresh;  // the pen comes from another block
    p.colour = 0;
    alone.points.push_back(p);
    inBlock = true;
  }
  PictureStyle style;
  style.size = kBlockPictureSize;
  style.antialias = false;
  style.background = Rgb{255, 255, 255};
  std::vector<uint8_t> rgba;
  const uint32_t row = kBlockPictureSize / 8;
  std::vector<uint8_t> bits(size_t(row) * kBlockPictureSize, 0);
  // If drawing fails, every bit stays 0, which is palette entry 0: an all-white picture.
  if (DrawPicture(alone, style, &rgba) == 0)
    for (int y = 0; y < kBlockPictureSize; ++y)
      for (int x = 0; x < kBlockPictureSize; ++x) {
        const uint8_t* px = &rgba[(size_t(y) * kBlockPictureSize + x) * 4];
        // Any pixel that is not pure white takes the thread colour. The row is flipped because a
        // BMP stores its bottom row first, while y here counts from the RGBA image's first row.
        if (px[0] != 255 || px[1] != 255 || px[2] != 255)
          bits[size_t(kBlockPictureSize - 1 - y) * row + x / 8] |= uint8_t(0x80 >> (x % 8));
      }
  // Each entry is blue, green, red, reserved: entry 0 is white and entry 1 is the thread colour,
  // matching the bits set above.
  const std::vector<uint8_t> palette{0xFF, 0xFF, 0xFF, 0, colour.b, colour.g, colour.r, 0};
  return BmpFileOf(infoHeader(kBlockPictureSize, kBlockPictureSize, 1, uint32_t(bits.size())), palette, bits);
}

}  // namespace svx::frame
