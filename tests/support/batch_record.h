// What the batch presenter recorded: every dialog, field, press and message it showed, one line
// each. Tests assert on it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "frm.h"

namespace svxtest {

inline std::string record() {
  std::string out(frmBatchRecord(nullptr, 0), '\0');
  frmBatchRecord(out.data(), uint32_t(out.size()));
  out.resize(std::strlen(out.c_str()));
  return out;
}

inline std::vector<std::string> recordLines() {
  std::vector<std::string> lines;
  std::string all = record();
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(all.substr(start, nl - start));
  return lines;
}

// True when the record holds this whole line.
inline bool recorded(const std::string& line) {
  for (const std::string& l : recordLines())
    if (l == line) return true;
  return false;
}

// Lines that contain part.
inline size_t countContaining(const std::string& part) {
  size_t n = 0;
  for (const std::string& l : recordLines()) n += l.find(part) != std::string::npos;
  return n;
}

// Places in the whole record where part stands.
inline size_t countOccurrences(const std::string& part) {
  size_t n = 0;
  std::string all = record();
  for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
  return n;
}

}  // namespace svxtest
