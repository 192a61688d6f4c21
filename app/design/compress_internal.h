// Shared by the compressor and the expander: the stream's parameters and a growable output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace svxcompress {

constexpr unsigned kLitCodes = 511;      // 0..255 literals, 256..509 match lengths, 510 end
constexpr unsigned kEndCode = 510;
constexpr unsigned kMatchBase = 253;     // match length = code - 253
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kPosCodes = 15;
constexpr unsigned kLenCodes = 19;       // code-length alphabet
constexpr unsigned kLenCountBits = 5;    // count fields of the code-length and position tables
constexpr unsigned kLitCountBits = 9;    // count field of the literal/length table
constexpr unsigned kLenSpecial = 3;      // after 3 lengths, 2 bits of zero lengths follow
constexpr unsigned kLitTableBits = 12;
constexpr unsigned kSmallTableBits = 8;
constexpr unsigned kMaxCodeLen = 16;
constexpr unsigned kTreeNodes = 2 * kLitCodes - 1;
constexpr unsigned kMaxBlockCodes = 65535;
constexpr unsigned kMinLevel = 0, kMaxLevel = 4, kLevelBase = 10;

inline bool validLevel(unsigned level) { return level <= kMaxLevel; }
inline size_t windowSize(unsigned level) { return size_t(1) << (level + kLevelBase); }

// Growable malloc'd output, so the finished buffer can be handed to a C caller as it is.
struct ByteSink {
  unsigned char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  ~ByteSink() { std::free(data); }

  bool reserve(size_t want) {
    if (want <= capacity) return true;
    size_t cap = capacity ? capacity : 256;
    while (cap < want) {
      if (cap > SIZE_MAX / 2) { cap = want; break; }
      cap *= 2;
    }
    void* p = std::realloc(data, cap);
    if (!p) return false;
    data = static_cast<unsigned char*>(p);
    capacity = cap;
    return true;
  }
  bool append(const unsigned char* bytes, size_t n) {
    if (n > SIZE_MAX - size || !reserve(size + n)) return false;
    if (n) std::memcpy(data + size, bytes, n);
    size += n;
    return true;
  }
  bool push(unsigned char b) {
    if (size == capacity && !reserve(size + 1)) return false;
    data[size++] = b;
    return true;
  }
  // Hands the buffer over; an empty result is still a valid one-byte allocation.
  bool release(unsigned char** out, size_t* outLen) {
    if (!data && !reserve(1)) return false;
    *out = data;
    *outLen = size;
    data = nullptr;
    size = capacity = 0;
    return true;
  }
};

// Zeroed heap array released on every path; count * sizeof(T) is checked for overflow.
template <typename T>
struct HeapArray {
  T* p = nullptr;
  HeapArray() = default;
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  ~HeapArray() { std::free(p); }
  bool alloc(size_t count) {
    std::free(p);
    p = static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
    return p != nullptr;
  }
  T& operator[](size_t i) { return p[i]; }
  const T& operator[](size_t i) const { return p[i]; }
};

// How a run of zero lengths in the literal/length table is sent: up to two (code, extra bits,
// extra value) items. Returns the number of items and the zeros they cover (at most 531).
struct LengthItem {
  unsigned code;
  unsigned extraBits;
  unsigned extra;
};
unsigned zeroRunItems(unsigned run, LengthItem items[2], unsigned* covered);

// The prefix hash of the match search: ((b0 * 16) xor b1) * 16 xor b2, modulo 4096.
unsigned prefixHash(const unsigned char* p);

// The compressor's parse into literal/length codes (literal byte, or match length + 253 with the
// distance d: copy from d + 1 back) within the level's window. `emit` may be called many times.
using TokenFn = void (*)(void* ctx, unsigned code, unsigned dist);
bool parseMatches(unsigned level, const unsigned char* in, size_t n, TokenFn emit, void* ctx);

int storedCopy(const unsigned char* in, size_t inLen, size_t maxOut, unsigned char** out,
               size_t* outLen);

}  // namespace svxcompress
