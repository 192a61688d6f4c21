// The application's side of the browser interface: pictures of designs, files the person adds
// to the write list, and the designs of the read folder.
#include "stevanox/web.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "design/design_types.h"
#include "design/render.h"
#include "design/render_preview.h"
#include "frame/design_lists.h"
#include "quib.h"
#include "items.h"

namespace svx {
namespace {

constexpr uintmax_t kMaxDesignFile = 16u << 20;  // larger than any design a machine takes
constexpr int kPictureSize = 144;                // pixels a side of a design picture on the page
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

}  // namespace

// The design drawn from its stitches in its thread colours, as the command line's render does.
bool DesignPicturePng(const std::string& path, std::string* png) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, &bytes)) return false;
  StitchTrace trace;
  if (TraceDesign(path.c_str(), bytes.data(), uint32_t(bytes.size()), false, &trace) < 0) return false;
  PictureStyle style;
  style.size = kPictureSize;
  style.background = ReadPreviewSettings().background;
  std::vector<uint8_t> file;
  if (PictureBitmap(trace, style, &file) != 0) return false;
  png->assign(file.begin(), file.end());
  return true;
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

// A design file the person added goes to the end of the write list, checked as a file chosen or
// dropped in the main dialog is; other files are refused.
int32_t WebDesignAdded(HQUIB data, const char* path) { return WriteListDrop(data, path); }

// The design files of the read folder, by name.
char* WebReadFolderDesigns(HQUIB data) {
  const std::string folder = textItem(data, items::kReadDirectory);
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
