// Private profile files with the platform's semantics.
#include <climits>
#include <cstring>

#include "ini.h"
#include "plat/plat.h"

namespace plat {

namespace {

// Names in a list each end in a NUL and the list in a second one. A list that doesn't fit
// is cut on the buffer and still ends in two NULs; the result is then size - 2.
uint32_t copyList(const std::vector<std::string>& names, char* buf, uint32_t size) {
  std::string list;
  for (const std::string& n : names) {
    list += n;
    list += '\0';
  }
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buf, list.data(), list.size());
    buf[list.size()] = '\0';
    if (list.empty() && size >= 2) buf[1] = '\0';
    return static_cast<uint32_t>(list.size());
  }
  std::memcpy(buf, list.data(), size - 2);
  buf[size - 2] = '\0';
  buf[size - 1] = '\0';
  return size - 2;
}

uint32_t copyValue(const std::string& value, char* buf, uint32_t size) {
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(buf, value.data(), n);
  buf[n] = '\0';
  return static_cast<uint32_t>(n);
}

// A value written in matching quotes is read without them.
std::string unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string trimRight(const char* s) {
  std::string v = s ? s : "";
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  return v;
}

// Line breaks would let a name or value spill into lines of their own and change the file's
// structure, so such writes are refused.
bool fitsOnALine(const char* s) { return !s || std::strpbrk(s, "\r\n") == nullptr; }

}  // namespace

uint32_t profileGetString(const char* section, const char* key, const char* def, char* buf,
                          uint32_t size, const char* file) {
  if (!buf || size == 0) return 0;
  ini::Lines lines = ini::read(ini::filePath(file));
  if (!section) return copyList(ini::sections(lines), buf, size);
  if (!key) return copyList(ini::keys(lines, section), buf, size);
  std::string value;
  if (ini::lookup(lines, section, key, &value)) return copyValue(unquote(value), buf, size);
  return copyValue(trimRight(def), buf, size);
}

std::string profileGet(const std::string& section, const std::string& key, const std::string& def,
                       const std::string& file) {
  ini::Lines lines = ini::read(ini::filePath(file.c_str()));
  std::string value;
  if (ini::lookup(lines, section, key, &value)) return unquote(value);
  return def;
}

int profileGetInt(const char* section, const char* key, int def, const char* file) {
  if (!section || !key) return def;
  ini::Lines lines = ini::read(ini::filePath(file));
  std::string value;
  if (!ini::lookup(lines, section, key, &value)) return def;
  value = unquote(value);
  if (value.empty()) return def;
  size_t i = 0;
  bool negative = false;
  if (value[i] == '-' || value[i] == '+') negative = value[i++] == '-';
  long long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return static_cast<int>(n);
}

bool profileWriteString(const char* section, const char* key, const char* value,
                        const char* file) {
  if (!section) return !key && !value;  // both null: a flush, nothing to do
  if (!fitsOnALine(section) || !fitsOnALine(key) || !fitsOnALine(value)) return false;
  if (std::strchr(section, ']') || (key && std::strchr(key, '='))) return false;
  std::string s = section;
  return ini::update(file, [&](ini::Lines* lines) {
    if (!key) return ini::deleteSection(lines, s);
    if (!value) return ini::deleteKey(lines, s, key);
    return ini::setKey(lines, s, key, value);
  });
}

std::vector<std::string> profileKeys(const std::string& section, const std::string& file) {
  return ini::keys(ini::read(ini::filePath(file.c_str())), section);
}

std::vector<std::string> profileSections(const std::string& file) {
  return ini::sections(ini::read(ini::filePath(file.c_str())));
}

void profileFlush(const char*) {}

}  // namespace plat
