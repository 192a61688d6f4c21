// Registered window message numbers, equal in every process that shares a home.
//
// The table lives in messages.ini in the home (section "Messages", one key per name, the
// number as its value). It is read and extended under the profile file lock, so two
// processes registering one name at once get one number. Each process keeps what it has
// learnt, as a name's number never changes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ini.h"
#include "plat/plat.h"

namespace plat {

namespace {

constexpr const char* kMessagesFile = "messages.ini";
constexpr const char* kSection = "Messages";
constexpr uint32_t kFirstNumber = 0xC000;
constexpr uint32_t kLastNumber = 0xFFFF;

std::mutex g_cacheMutex;
std::unordered_map<std::string, uint32_t> g_cache;  // by home and lower-case name

// Names may hold any character; those that mean something in a profile line (and blanks,
// which would be trimmed) are written as %XX. Letters stay as they are, so keys still
// compare without regard to case.
std::string keyFor(const std::string& name) {
  std::string key;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f || c == '%' || c == '=' || c == ';' || c == '[' || c == ']' ||
        c == '"' || c == '\'') {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      key += esc;
    } else {
      key += static_cast<char>(c);
    }
  }
  return key;
}

uint32_t numberOf(const std::string& text) {
  unsigned long n = std::strtoul(text.c_str(), nullptr, 0);
  return n >= kFirstNumber && n <= kLastNumber ? static_cast<uint32_t>(n) : 0;
}

std::string cacheKey(const std::string& name) {
  std::string key = home() + '\n';
  for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

uint32_t registerWindowMessage(const char* name) {
  if (!name || !*name) return 0;
  std::string cached = cacheKey(name);
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  if (auto it = g_cache.find(cached); it != g_cache.end()) return it->second;

  std::string key = keyFor(name);
  uint32_t number = 0;
  bool fresh = false;
  bool ok = ini::update(kMessagesFile, [&](ini::Lines* lines) {
    std::string value;
    if (ini::lookup(*lines, kSection, key, &value)) {
      number = numberOf(value);
      return false;
    }
    uint32_t next = kFirstNumber;
    for (const std::string& k : ini::keys(*lines, kSection)) {
      if (ini::lookup(*lines, kSection, k, &value) && numberOf(value) >= next)
        next = numberOf(value) + 1;
    }
    if (next > kLastNumber) return false;
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", next);
    number = next;
    fresh = true;
    return ini::setKey(lines, kSection, key, text);
  });
  if (!ok && fresh) number = 0;  // not recorded, so other processes wouldn't agree
  if (number) g_cache[cached] = number;
  return number;
}

}  // namespace plat
