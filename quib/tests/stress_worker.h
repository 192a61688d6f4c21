// One thread's share of the stress run: sets, reads and removes items of one collection
// (and a table item) for a while. Items of its own tags are checked exactly; common items
// only for their self-describing form. Used by the stress test and by its peer process.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "quib.h"

namespace quibstress {

inline std::string commonValue(uint32_t len) { return std::to_string(len) + ":" + std::string(len, 'c'); }

inline bool commonValueSound(const std::string& v) {
  size_t colon = v.find(':');
  if (colon == std::string::npos) return false;
  return v.substr(colon + 1) == std::string(std::strtoul(v.c_str(), nullptr, 10), 'c');
}

// Returns the number of inconsistencies seen; *ops receives the number of operations.
inline int run(HQUIB h, const std::string& prefix, uint32_t durationMs, uint32_t seed,
               uint64_t* ops = nullptr) {
  std::mt19937 rng(seed);
  std::string own[8];  // expected value of each own tag, empty = absent
  int errors = 0;
  char buf[600];
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
  for (; std::chrono::steady_clock::now() < end; ops && ++*ops) {
    uint32_t r = rng() % 12, k = rng() % 8;
    std::string tag = prefix + "_" + std::to_string(k);
    if (r < 3) {
      std::string v = tag + ":" + std::string(rng() % 200 + 1, char('a' + rng() % 26));
      if (quibSetString(h, tag.c_str(), v.c_str()) != 1) ++errors;
      own[k] = v;
    } else if (r < 5) {
      quibGetString(h, tag.c_str(), buf, sizeof buf);
      if (own[k] != buf) ++errors;
    } else if (r == 5) {
      if (quibSetString(h, tag.c_str(), "") != 1) ++errors;
      own[k].clear();
    } else if (r < 8) {
      std::string common = "C" + std::to_string(k % 4);
      if (r == 6) {
        if (quibSetString(h, common.c_str(), commonValue(rng() % 300 + 1).c_str()) != 1) ++errors;
      } else {
        quibGetString(h, common.c_str(), buf, sizeof buf);
        if (*buf && !commonValueSound(buf)) ++errors;
      }
    } else if (r < 10) {
      std::string n = "N" + std::to_string(k % 4);
      if (r == 8) quibSetNumeric(h, n.c_str(), int32_t(rng() % 1000));
      else if (uint32_t(quibGetNumeric(h, n.c_str())) >= 1000) ++errors;
    } else {
      // A table item: take a copy, change it, store it back.
      HTABLE t = quibGetTable(h, "Tab");
      if (!t) t = tableCreate(2, 7);
      if (!t) { ++errors; continue; }
      if (tableRowCount(t) > 20) tableDeleteRow(t, 0);
      tableAddRow(t, TABLE_ROW_APPEND);
      tableSetItem(t, tableRowCount(t) - 1, 0, prefix.c_str());
      if (quibSetTable(h, "Tab", t) != 1) ++errors;
      tableDestroy(t);
      if (quibTableRowCount(h, "Tab") < 0) ++errors;
    }
  }
  return errors;
}

}  // namespace quibstress
