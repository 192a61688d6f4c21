// The one byte vocabulary of the tree: loads and stores at known-good positions, a view whose
// every read names its offset and is checked, a cursor that reads through and is checked once,
// and bounded writers. Every layout (design files, card images, byte-stream images, compiled
// expressions, box messages) is read and written through these, never by casting structs onto
// bytes. All of it is inline: the design readers call it per stitch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace svx {

// ---- Loads and stores for bytes whose bounds the caller has established -----------------------

inline uint32_t LoadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t LoadBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }
inline uint32_t LoadLe24(const uint8_t* p) { return LoadLe16(p) | uint32_t(p[2]) << 16; }
inline uint32_t LoadLe32(const uint8_t* p) { return LoadLe16(p) | LoadLe16(p + 2) << 16; }
inline uint32_t LoadBe32(const uint8_t* p) { return LoadBe16(p) << 16 | LoadBe16(p + 2); }

inline void StoreLe16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
inline void StoreBe16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
inline void StoreLe24(uint8_t* p, uint32_t v) { StoreLe16(p, v), p[2] = uint8_t(v >> 16); }
inline void StoreLe32(uint8_t* p, uint32_t v) { StoreLe16(p, v), StoreLe16(p + 2, v >> 16); }
inline void StoreBe32(uint8_t* p, uint32_t v) { StoreBe16(p, v >> 16), StoreBe16(p + 2, v); }

// Appending to a growing image (fixtures, images assembled piece by piece).
inline void AppendLe16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void AppendBe16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }
inline void AppendLe24(std::vector<uint8_t>& b, uint32_t v) { AppendLe16(b, v), b.push_back(uint8_t(v >> 16)); }
inline void AppendLe32(std::vector<uint8_t>& b, uint32_t v) { AppendLe16(b, v), AppendLe16(b, v >> 16); }
inline void AppendBe32(std::vector<uint8_t>& b, uint32_t v) { AppendBe16(b, v >> 16), AppendBe16(b, v); }

// ---- The checked view -------------------------------------------------------------------------

// Every read names its offset. The two-argument form gives false (leaving the output untouched)
// when the bytes are not all inside the data; the one-argument form gives 0 then. No reader
// ever trusts an offset taken from a file.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;

  bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }

  bool u8(size_t off, uint32_t* v) const { return get(off, 1, v, [](const uint8_t* p) { return uint32_t(*p); }); }
  bool u16le(size_t off, uint32_t* v) const { return get(off, 2, v, LoadLe16); }
  bool u16be(size_t off, uint32_t* v) const { return get(off, 2, v, LoadBe16); }
  bool u24le(size_t off, uint32_t* v) const { return get(off, 3, v, LoadLe24); }
  bool u32le(size_t off, uint32_t* v) const { return get(off, 4, v, LoadLe32); }
  bool u32be(size_t off, uint32_t* v) const { return get(off, 4, v, LoadBe32); }

  uint32_t u8(size_t off) const { return off < size ? data[off] : 0; }
  uint32_t u16le(size_t off) const { return has(off, 2) ? LoadLe16(data + off) : 0; }
  uint32_t u16be(size_t off) const { return has(off, 2) ? LoadBe16(data + off) : 0; }
  uint32_t u24le(size_t off) const { return has(off, 3) ? LoadLe24(data + off) : 0; }
  uint32_t u32le(size_t off) const { return has(off, 4) ? LoadLe32(data + off) : 0; }
  uint32_t u32be(size_t off) const { return has(off, 4) ? LoadBe32(data + off) : 0; }
  int32_t s8(size_t off) const { return int8_t(u8(off)); }
  int32_t s16le(size_t off) const { return int16_t(u16le(off)); }
  int32_t s16be(size_t off) const { return int16_t(u16be(off)); }
  int32_t s32le(size_t off) const { return int32_t(u32le(off)); }
  int32_t s32be(size_t off) const { return int32_t(u32be(off)); }

  // True when the bytes at off equal text (exactly, or without regard to ASCII case).
  bool equals(size_t off, const void* text, size_t n) const {
    return has(off, n) && (n == 0 || std::memcmp(data + off, text, n) == 0);
  }
  bool equalsNoCase(size_t off, const char* text, size_t n) const {
    if (!has(off, n)) return false;
    for (size_t i = 0; i < n; ++i)
      if (lower(data[off + i]) != lower(uint8_t(text[i]))) return false;
    return true;
  }
  // True when the n bytes at off all hold value.
  bool all(size_t off, size_t n, uint8_t value) const {
    if (!has(off, n)) return false;
    for (size_t i = 0; i < n; ++i)
      if (data[off + i] != value) return false;
    return true;
  }
  // Byte at off, or def when it lies outside.
  uint8_t at(size_t off, uint8_t def = 0) const { return off < size ? data[off] : def; }

 private:
  template <typename Load>
  bool get(size_t off, size_t n, uint32_t* v, Load load) const {
    if (!has(off, n)) return false;
    *v = load(data + off);
    return true;
  }
  static uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }
};

// ---- The cursor -------------------------------------------------------------------------------

// Reads in order from pos. A read that would leave the data gives 0, clears ok for good and
// moves the cursor to the end, so callers read a whole record through and check ok once, and a
// loop over `!atEnd()` always ends.
struct ByteReader {
  ByteView in;
  size_t pos = 0;
  bool ok = true;

  ByteReader() = default;
  ByteReader(ByteView v, size_t at = 0) : in(v), pos(at) {}
  ByteReader(const uint8_t* p, size_t n, size_t at = 0) : in{p, n}, pos(at) {}

  size_t remaining() const { return pos <= in.size ? in.size - pos : 0; }
  bool atEnd() const { return pos >= in.size; }

  uint32_t u8() { return take(1) ? in.data[pos - 1] : 0; }
  uint32_t u16le() { return take(2) ? LoadLe16(in.data + pos - 2) : 0; }
  uint32_t u16be() { return take(2) ? LoadBe16(in.data + pos - 2) : 0; }
  uint32_t u24le() { return take(3) ? LoadLe24(in.data + pos - 3) : 0; }
  uint32_t u32le() { return take(4) ? LoadLe32(in.data + pos - 4) : 0; }
  uint32_t u32be() { return take(4) ? LoadBe32(in.data + pos - 4) : 0; }
  int32_t s8() { return int8_t(u8()); }
  int32_t s16le() { return int16_t(u16le()); }
  int32_t s16be() { return int16_t(u16be()); }
  int32_t s32le() { return int32_t(u32le()); }
  int32_t s32be() { return int32_t(u32be()); }

  // The next n bytes, or null (and ok false) when fewer remain.
  const uint8_t* bytes(size_t n) { return take(n) ? in.data + pos - n : nullptr; }
  void skip(size_t n) { take(n); }
  // Consumes n bytes and tells whether they equal text; a mismatch clears ok.
  bool match(const void* text, size_t n) {
    const uint8_t* at = bytes(n);
    if (at && (n == 0 || std::memcmp(at, text, n) == 0)) return true;
    ok = false;
    return false;
  }

 private:
  bool take(size_t n) {
    if (ok && in.has(pos, n)) {
      pos += n;
      return true;
    }
    ok = false;
    pos = in.size;
    return false;
  }
};

// ---- Writers ----------------------------------------------------------------------------------

// Writes at named offsets of a mutable span; false when the bytes would leave it.
struct ByteSpan {
  uint8_t* data = nullptr;
  size_t size = 0;

  bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
  bool put8(size_t off, uint32_t v) { return set(off, 1, v, [](uint8_t* p, uint32_t x) { *p = uint8_t(x); }); }
  bool put16le(size_t off, uint32_t v) { return set(off, 2, v, StoreLe16); }
  bool put16be(size_t off, uint32_t v) { return set(off, 2, v, StoreBe16); }
  bool put24le(size_t off, uint32_t v) { return set(off, 3, v, StoreLe24); }
  bool put32le(size_t off, uint32_t v) { return set(off, 4, v, StoreLe32); }
  bool put32be(size_t off, uint32_t v) { return set(off, 4, v, StoreBe32); }
  bool putBytes(size_t off, const void* src, size_t n) {
    if (!has(off, n)) return false;
    if (n) std::memcpy(data + off, src, n);
    return true;
  }
  ByteView view() const { return ByteView{data, size}; }

 private:
  template <typename Store>
  bool set(size_t off, size_t n, uint32_t v, Store store) {
    if (!has(off, n)) return false;
    store(data + off, v);
    return true;
  }
};

// Appends to a buffer of fixed capacity. A write that does not fit sets overflow for good and
// stores nothing more, so a writer checks once at the end. With counting set nothing is stored
// and len only counts, so a first pass can size the real buffer.
struct ByteWriter {
  uint8_t* data = nullptr;
  size_t cap = 0;
  size_t len = 0;
  bool counting = false;
  bool overflow = false;

  void put(uint8_t b) {
    if (counting) { ++len; return; }
    if (len >= cap) { overflow = true; return; }
    data[len++] = b;
  }
  // What fits is stored, as byte by byte; len then stops at cap.
  void put(const void* src, size_t n) {
    if (counting) { len += n; return; }
    const size_t k = room(n);
    if (k) std::memcpy(data + len, src, k);
    len += k;
  }
  void u16le(uint32_t v) { putWord(v, 2, StoreLe16); }
  void u16be(uint32_t v) { putWord(v, 2, StoreBe16); }
  void u24le(uint32_t v) { putWord(v, 3, StoreLe24); }
  void u32le(uint32_t v) { putWord(v, 4, StoreLe32); }
  void u32be(uint32_t v) { putWord(v, 4, StoreBe32); }
  void fill(size_t n, uint8_t value) {
    if (counting) { len += n; return; }
    const size_t k = room(n);
    if (k) std::memset(data + len, value, k);
    len += k;
  }
  // Rewrites bytes already written (a length known only at the end); out of range is overflow.
  void patch16be(size_t at, uint32_t v) {
    if (counting) return;
    if (at > len || len - at < 2) { overflow = true; return; }
    StoreBe16(data + at, v);
  }

 private:
  // How many of n bytes fit; marks overflow when not all do.
  size_t room(size_t n) {
    const size_t left = len < cap ? cap - len : 0;
    if (n <= left) return n;
    overflow = true;
    return left;
  }
  template <typename Store>
  void putWord(uint32_t v, size_t n, Store store) {
    uint8_t b[4];
    store(b, v);
    put(b, n);
  }
};

}  // namespace svx
