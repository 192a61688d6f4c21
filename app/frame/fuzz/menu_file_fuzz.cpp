// Fuzz target of what the application reads from files it did not make: Viking menu selector
// files, menu images patched with thumbnails, and file names turned into designs, page text and
// addresses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/design_lists.h"
#include "frame/html_page.h"
#include "frame/properties.h"
#include "frame/viking_menus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image(data, data + size);
  svx::frame::VikingMenuFile menu;
  if (svx::frame::ReadVikingMenuFile(image, &menu))
    for (char c : menu.title)
      if (c == '"' || static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  std::vector<uint8_t> patched = image;
  const std::vector<uint8_t> thumb(svx::frame::kMenuThumbSide * svx::frame::kMenuThumbRowBytes, 0x5A);
  svx::frame::PatchMenuThumbnail(&patched, size ? data[0] % 10 : 0, thumb);
  if (patched.size() != image.size()) __builtin_trap();
  const std::string name(reinterpret_cast<const char*>(data), size);
  svx::frame::CatalogueDesignOf(name);
  if (svx::frame::HtmlEscape(name).find_first_of("<>\"") != std::string::npos) __builtin_trap();
  if (svx::frame::PercentEncode(name).find_first_of("<>\"&' /") != std::string::npos) __builtin_trap();
  return 0;
}
