// Card addresses and bounded byte access shared by the card image families. A card address
// is an image offset plus the family's base, stored in three bytes, least significant first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/bytes.h"

namespace svx::cards {

constexpr uint32_t kAddrMask = 0x3FFFFF;       // a reader keeps the low 22 bits
constexpr uint32_t kAddrEmpty = 0x3FFFFF;      // FF FF FF after masking
constexpr uint32_t kBrotherAddrBase = 0x400000;
constexpr uint32_t kSmallCardAddrBase = 0x480000;

// Writes the card address of image offset target at off; false when it would leave the span.
inline bool putAddr(ByteSpan& s, size_t off, size_t target, uint32_t base) {
  return s.put24le(off, uint32_t(base + target));
}

// Reads the card address at off as an image offset. False when the three bytes lie outside
// the image or the address is empty.
inline bool getAddr(ByteView v, size_t off, uint32_t* target) {
  uint32_t raw = 0;
  if (!v.u24le(off, &raw)) return false;
  raw &= kAddrMask;
  if (raw == kAddrEmpty) return false;
  *target = raw;
  return true;
}

// Fills count bytes with value; false when they would leave the span.
inline bool fill(ByteSpan& s, size_t off, size_t count, uint8_t value) {
  if (!s.has(off, count)) return false;
  for (size_t i = 0; i < count; ++i) s.data[off + i] = value;
  return true;
}

}  // namespace svx::cards
