// PNG through libpng's simplified interface, which keeps its error handling to itself (no
// jumps through our frames) and works on memory.
#include "design/png_file.h"

#include <png.h>

#include <cstring>

namespace svx {
namespace {

// Pictures larger than this are refused on reading; it bounds the memory a crafted file asks for.
constexpr uint32_t kLargestSide = 1 << 14;

}  // namespace

bool EncodePng(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool alpha, std::vector<uint8_t>* png) {
  if (width == 0 || height == 0 || rgba.size() < size_t(width) * height * 4) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> rows;
  const uint8_t* source = rgba.data();
  if (!alpha) {
    rows.resize(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) std::memcpy(&rows[3 * i], &rgba[4 * i], 3);
    source = rows.data();
  }
  // Room for the largest file libpng can make of the picture, so it is compressed once.
  png->resize(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = png->size();
  const bool ok = png_image_write_to_memory(&image, png->data(), &size, 0, source, 0, nullptr) != 0;
  png->resize(ok ? size : 0);
  png_image_free(&image);
  return ok;
}

bool DecodePng(ByteView data, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba, std::string* why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data, data.size)) {
    *why = image.message;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide) {
    png_image_free(&image);
    *why = "picture size out of range";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  rgba->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
    *why = image.message;
    png_image_free(&image);
    return false;
  }
  *width = image.width;
  *height = image.height;
  return true;
}

}  // namespace svx
