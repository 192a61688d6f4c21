// Bounds-checked byte access for the design formats. Every read names the offset and gives
// false (leaving the output untouched) when the bytes are not all inside the data, so no
// reader ever trusts an offset taken from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace svx {

struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;

  bool has(size_t offset, size_t count) const {
    return offset <= size && count <= size - offset;
  }
  bool u8(size_t off, uint32_t* v) const {
    if (!has(off, 1)) return false;
    *v = data[off];
    return true;
  }
  bool u16le(size_t off, uint32_t* v) const {
    if (!has(off, 2)) return false;
    *v = uint32_t(data[off]) | uint32_t(data[off + 1]) << 8;
    return true;
  }
  bool u16be(size_t off, uint32_t* v) const {
    if (!has(off, 2)) return false;
    *v = uint32_t(data[off]) << 8 | uint32_t(data[off + 1]);
    return true;
  }
  bool u24le(size_t off, uint32_t* v) const {
    if (!has(off, 3)) return false;
    *v = uint32_t(data[off]) | uint32_t(data[off + 1]) << 8 | uint32_t(data[off + 2]) << 16;
    return true;
  }
  bool u32le(size_t off, uint32_t* v) const {
    if (!has(off, 4)) return false;
    *v = uint32_t(data[off]) | uint32_t(data[off + 1]) << 8 | uint32_t(data[off + 2]) << 16 |
         uint32_t(data[off + 3]) << 24;
    return true;
  }
  // True when the bytes at off equal text (exactly, or without regard to ASCII case).
  bool equals(size_t off, const char* text, size_t n) const {
    return has(off, n) && std::memcmp(data + off, text, n) == 0;
  }
  bool equalsNoCase(size_t off, const char* text, size_t n) const {
    if (!has(off, n)) return false;
    for (size_t i = 0; i < n; ++i) {
      uint8_t a = data[off + i], b = uint8_t(text[i]);
      if (a >= 'A' && a <= 'Z') a = uint8_t(a + 32);
      if (b >= 'A' && b <= 'Z') b = uint8_t(b + 32);
      if (a != b) return false;
    }
    return true;
  }
  // Byte at off, or def when it lies outside.
  uint8_t at(size_t off, uint8_t def = 0) const { return off < size ? data[off] : def; }
};

// Writers over a mutable span; false when the bytes would leave it.
struct ByteSpan {
  uint8_t* data = nullptr;
  size_t size = 0;

  bool has(size_t offset, size_t count) const {
    return offset <= size && count <= size - offset;
  }
  bool put8(size_t off, uint32_t v) {
    if (!has(off, 1)) return false;
    data[off] = uint8_t(v);
    return true;
  }
  bool put16le(size_t off, uint32_t v) {
    if (!has(off, 2)) return false;
    data[off] = uint8_t(v);
    data[off + 1] = uint8_t(v >> 8);
    return true;
  }
  bool put16be(size_t off, uint32_t v) {
    if (!has(off, 2)) return false;
    data[off] = uint8_t(v >> 8);
    data[off + 1] = uint8_t(v);
    return true;
  }
  bool put24le(size_t off, uint32_t v) {
    if (!has(off, 3)) return false;
    data[off] = uint8_t(v);
    data[off + 1] = uint8_t(v >> 8);
    data[off + 2] = uint8_t(v >> 16);
    return true;
  }
  bool put32le(size_t off, uint32_t v) {
    if (!has(off, 4)) return false;
    for (int i = 0; i < 4; ++i) data[off + i] = uint8_t(v >> (8 * i));
    return true;
  }
  bool putBytes(size_t off, const void* src, size_t n) {
    if (!has(off, n)) return false;
    if (n) std::memcpy(data + off, src, n);
    return true;
  }
  ByteView view() const { return ByteView{data, size}; }
};

}  // namespace svx
