// Registry values, kept in the profile file registry.ini in the home: one section per key
// path (such as "HKEY_CLASSES_ROOT\SOFTWARE\..."), one key per value name. A key's default
// (unnamed) value is stored under the name "@", which no named value may then use.
#include "ini.h"
#include "plat/plat.h"

namespace plat {

namespace {

constexpr const char* kRegistryFile = "registry.ini";

std::string storedName(const std::string& valueName) {
  return valueName.empty() ? "@" : valueName;
}

bool storable(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

bool registryGet(const std::string& keyPath, const std::string& valueName, std::string* out) {
  ini::Lines lines = ini::read(ini::filePath(kRegistryFile));
  std::string value;
  if (!ini::lookup(lines, keyPath, storedName(valueName), &value)) return false;
  if (out) *out = value;
  return true;
}

bool registrySet(const std::string& keyPath, const std::string& valueName,
                 const std::string& value) {
  if (keyPath.empty() || !storable(keyPath) || !storable(valueName) || !storable(value) ||
      keyPath.find(']') != std::string::npos || valueName.find('=') != std::string::npos)
    return false;
  return ini::update(kRegistryFile, [&](ini::Lines* lines) {
    return ini::setKey(lines, keyPath, storedName(valueName), value);
  });
}

bool registryCreateKey(const std::string& keyPath) {
  if (keyPath.empty() || !storable(keyPath) || keyPath.find(']') != std::string::npos)
    return false;
  return ini::update(kRegistryFile,
                     [&](ini::Lines* lines) { return ini::ensureSection(lines, keyPath); });
}

}  // namespace plat
