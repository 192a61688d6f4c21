// Rendering any PES, PEC or HUC image: tracing, the preview, pictures and the one-bit card
// picture never write outside their pixels (the sanitizers watch every write). The bitmap and
// PNG readers take the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/bit_picture.h"
#include "design/bmp_file.h"
#include "design/png_file.h"
#include "design/render.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SVX_FUZZ_RUNS", "20000", 0);
  setenv("SVX_FUZZ_MAXLEN", "12000", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  svx::IndexedBitmap bmp;
  svx::ReadIndexedBmp(svx::ByteView{data, size}, &bmp);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> decoded;
  std::string why;
  svx::DecodePng(svx::ByteView{data, size}, &w, &h, &decoded, &why);
  // The first byte picks the form, the pen and the options; the rest is the image.
  const uint8_t how = data[0];
  const svx::ByteView image{data + 1, size - 1};
  svx::StitchTrace t;
  const uint32_t e = how & 1 ? svx::TraceHucImage(image, how & 2, &t) : svx::TracePecImage(image, how & 2, &t);
  if (e != 0) return 0;
  std::vector<uint8_t> pixels;
  if (svx::DrawPreview(t, (how >> 2) % 7, &pixels) == 0) svx::PreviewBmpFile(pixels, t.palette, svx::Rgb{1, 2, 3});
  svx::PictureStyle style;
  style.size = 16 + (how >> 5) * 16;
  style.antialias = how & 0x10;
  style.pen = (how >> 2) % 7;
  std::vector<uint8_t> rgba;
  svx::DrawPicture(t, style, &rgba);
  std::vector<svx::BitPoint> points;
  svx::PictureExtents ext;
  for (const svx::TracePoint& p : t.points) points.push_back({p.x, p.y});
  ext.maxx = t.width, ext.maxy = t.height;
  svx::BitPicture pic = svx::MakeBitPicture(24, 22);
  svx::DrawBitPicture(points, ext, uint32_t(points.size()), svx::BitPictureLayout{}, &pic);
  svx::TurnBitPicture(pic, svx::QuarterTurn::Clockwise);
  return 0;
}
