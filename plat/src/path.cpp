// Path helpers (see plat.h): names taken apart at the last '/' and at the last dot after it.
#include <strings.h>

#include <string>

#include "plat/plat.h"

namespace plat {

size_t extensionDot(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last '/' belongs to a folder name, so "a.b/c" has no extension. A leading dot
  // counts: ".profile" has extension "profile".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

bool extensionIs(const std::string& path, const char* ext) {
  const size_t dot = extensionDot(path);
  // A null ext gives false. The comparison covers all of the text after the dot.
  return ext && dot != std::string::npos && strcasecmp(path.c_str() + dot + 1, ext) == 0;
}

std::string fileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string baseName(const std::string& path) { return fileName(removeExtension(path)); }

std::string extension(const std::string& path) {
  const size_t dot = extensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// substr(0, npos) keeps the whole path when there is no extension.
std::string removeExtension(const std::string& path) { return path.substr(0, extensionDot(path)); }

std::string replaceExtension(const std::string& path, const std::string& ext) {
  // A dot is always added, so an empty ext leaves a trailing '.'.
  return removeExtension(path) + "." + ext;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Sizes are compared first, so strncasecmp never reads past either view, and neither needs a
  // closing NUL.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool startsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace plat
