// Building item records (type, changed flag, length, data) for the set path.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "store.h"

namespace quib {

// A record of the given type holding n data bytes; empty when the length doesn't fit 16 bits.
inline std::vector<uint8_t> makeRecord(uint16_t type, const void* data, size_t n) {
  std::vector<uint8_t> rec;
  if (n > 0xFFFF - kRecordHeader) return rec;
  rec.resize(kRecordHeader + n);
  wr16(rec.data(), type);
  wr16(rec.data() + 2, 0);
  wr16(rec.data() + 4, uint16_t(kRecordHeader + n));
  if (n) std::memcpy(rec.data() + kRecordHeader, data, n);
  return rec;
}

inline std::vector<uint8_t> makeHandleRecord(uint16_t type, uint32_t handle) {
  uint8_t le[4];
  wr32(le, handle);
  return makeRecord(type, le, 4);
}

}  // namespace quib
