// The application's side of the browser interface: pictures of designs, files the person adds
// to the write list, and the designs of the read folder.
#include "stevanox/web.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pes_format.h"
#include "quib.h"

namespace svx {
namespace {

constexpr uintmax_t kMaxDesignFile = 16u << 20;  // larger than any design a machine takes
constexpr uint32_t kScale = 3;                   // thumbnail pixels per picture pixel
constexpr size_t kMaxGallery = 500;
constexpr size_t kMaxPath = 4096;

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxDesignFile) return false;
  std::ifstream in(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  return in.good() || in.eof();
}

// Where the first PEC block of a PES or PEC file begins; 0 when the file has none.
size_t pecBlockOf(ByteView file) {
  if (file.size >= kPecFileBlock && std::memcmp(file.data, kPecSignature, kPecFileBlock) == 0) return kPecFileBlock;
  if (file.size >= 4 && std::memcmp(file.data, "#PES", 4) == 0) return PesPecOffset(file);
  return 0;
}

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// A 1-bit thumbnail (leftmost pixel in bit 0) as a grey PNG, each pixel kScale times larger.
bool thumbnailPng(const uint8_t* thumb, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const uint32_t width = kThumbRowBytes * 8 * kScale, height = kThumbRows * kScale;
  std::vector<uint8_t> row(width);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendPng, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* bits = thumb + (y / kScale) * kThumbRowBytes;
    for (uint32_t x = 0; x < width; ++x) row[x] = (bits[x / kScale / 8] >> (x / kScale % 8)) & 1 ? 0x20 : 0xFF;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// For now the design's own PEC thumbnail; the stitch renderer takes its place when it lands.
bool DesignPicturePng(const std::string& path, std::string* png) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, &bytes)) return false;
  const ByteView file{bytes.data(), bytes.size()};
  const size_t block = pecBlockOf(file);
  PecBlock b;
  if (!block || ParsePecBlock(file, block, &b) != 0) return false;
  if (b.thumbStart > file.size || file.size - b.thumbStart < kThumbBytes) return false;
  return thumbnailPng(file.data + b.thumbStart, png);
}

}  // namespace svx

namespace {

std::string textItem(HQUIB data, const char* tag) {
  char buffer[svx::kMaxPath] = "";
  quibGetString(data, tag, buffer, sizeof buffer);
  return buffer;
}

char* copyOut(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

}  // namespace

extern "C" {

int32_t WebDesignPicture(const char* path, uint8_t** png, uint32_t* size) {
  std::string bytes;
  if (!path || !png || !size || !svx::DesignPicturePng(path, &bytes)) return 0;
  *png = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (!*png) return 0;
  std::memcpy(*png, bytes.data(), bytes.size());
  *size = uint32_t(bytes.size());
  return 1;
}

// A design file the person added goes to the end of the write list; other files are refused.
int32_t WebDesignAdded(HQUIB data, const char* path) {
  if (!path || !svx::DesignTypeForPath(path)) return 0;
  HTABLE t = quibGetType(data, "PESTable") ? quibGetTable(data, "PESTable") : tableCreate(1, 0);
  if (!t) return 0;
  const bool ok = tableSetRow(t, TABLE_ROW_APPEND, path, uint32_t(std::strlen(path) + 1)) >= 0 &&
                  quibSetTable(data, "PESTable", t);
  tableDestroy(t);
  return ok ? 1 : 0;
}

// The design files of the read folder, by name.
char* WebReadFolderDesigns(HQUIB data) {
  const std::string folder = textItem(data, "ReadDirectory");
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    if (names.size() >= svx::kMaxGallery) break;
    if (entry.is_regular_file(ec) && svx::DesignTypeForPath(entry.path().string()))
      names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& n : names) list += n + "\n";
  return copyOut(list);
}

}  // extern "C"
