// For C++ callers of the collection library: owners that close a collection or destroy a
// table on every path (they move and never copy, so a handle has exactly one owner), and the
// text of an item as a string.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "quib.h"

namespace quib {

// Owns a handle and releases it with Release when it goes out of scope.
template <auto Release>
struct Owner {
  uint32_t h = 0;

  Owner() = default;
  explicit Owner(uint32_t handle) : h(handle) {}
  ~Owner() { reset(); }
  Owner(Owner&& o) noexcept : h(std::exchange(o.h, 0)) {}
  Owner& operator=(Owner&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h, 0));
    return *this;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  operator uint32_t() const { return h; }
  // Gives the handle up without releasing it (its new owner does).
  uint32_t release() { return std::exchange(h, 0); }
  void reset(uint32_t handle = 0) {
    if (h) Release(h);
    h = handle;
  }
};

// An open collection, closed at the end.
using Collection = Owner<quibClose>;
// A free-standing table, destroyed at the end (unless a collection took it: release()).
using Table = Owner<tableDestroy>;

// A private collection opened by name, closed at the end.
inline Collection Open(const char* name) { return Collection(quibOpen(name)); }

// The text form of an item, cut to max characters; empty when the item is absent or has no
// text form.
inline std::string ItemText(HQUIB h, const char* tag, uint32_t max = UINT32_MAX - 1) {
  if (!h || !tag || !*tag) return {};
  uint32_t n = quibGetString(h, tag, nullptr, 0);
  if (n <= 1) return {};
  if (max < n - 1) n = max + 1;
  std::string text(n, '\0');
  quibGetString(h, tag, text.data(), n);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace quib
