// Small readers shared by the table and dump tests.
#pragma once

#include <string>
#include <vector>

#include "quib.h"
#include "quib_cpp.h"

namespace quibtest {

// NUL-terminated fields as the row operations take them.
inline std::string fields(const std::vector<std::string>& list) {
  // Each field is followed by its NUL, so {"a", ""} becomes a, NUL, NUL; an empty list gives an
  // empty string, which tableSetRow refuses for its size of 0.
  std::string s;
  for (const auto& f : list) {
    s += f;
    s.push_back('\0');
  }
  return s;
}

inline std::string rowOf(HTABLE t, int32_t row) {
  // A null buffer of size 0 only asks for the length; the second call fills the string, and a
  // length of 0 (no such row) skips it.
  uint32_t n = tableGetRow(t, row, nullptr, 0);
  std::string s(n, '\0');
  if (n) tableGetRow(t, row, s.data(), n);
  return s;
}

inline std::string fieldOf(HTABLE t, int32_t row, int32_t col) {
  char buf[70000];
  return tableGetField(t, row, col, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
}

inline int32_t setRow(HTABLE t, int32_t row, const std::vector<std::string>& list) {
  std::string s = fields(list);
  return tableSetRow(t, row, s.data(), uint32_t(s.size()));
}

inline std::vector<uint8_t> dumpOf(HQUIB h) {
  std::vector<uint8_t> image(quibDumpItems(h, nullptr, 0));
  if (!image.empty()) image.resize(quibDumpItems(h, image.data(), uint32_t(image.size())));
  return image;
}

}  // namespace quibtest
