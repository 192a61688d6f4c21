// Error codes of the design loaders and the thread's last-error value they set.
// A loader that fails returns -1 and leaves one of these codes for its caller to read.
#pragma once

#include <cstdint>

namespace svx {

enum DesignError : uint32_t {
  kErrNoFileName = 0x40000099,
  kErrCannotOpen = 0x4000009A,
  kErrSeekEnd = 0x4000009B,
  kErrNoMemory = 0x4000009C,
  kErrSeek = 0x4000009D,
  kErrRead = 0x4000009E,
  kErrNoTypePlace = 0x4000009F,
  kErrUnknownType = 0x400000A0,
  kErrNotPes = 0x400000A1,
  kErrShortHeader = 0x400000A2,
  kErrOffsetBeyondEnd = 0x400000A3,
  kErrNotPec = 0x400000A4,
  kErrNoLabel = 0x400000A5,
  kErrNotPhc = 0x400000A6,
  kErrNotHus = 0x400000A7,
  kErrNotHuc = 0x400000A8,
  kErrNotShv = 0x400000A9,
  kErrNotSewJef = 0x400000AB,
  kErrNotVipVp3 = 0x400000AC,
  kErrOtherSignature = 0x400000AD,
};

}  // namespace svx

extern "C" {
// The calling thread's last design error (0 when none was set).
void DesignSetLastError(uint32_t code);
uint32_t DesignGetLastError(void);
}

namespace svx {
// Sets the thread's last error and gives -1, the failure result of every check and loader.
inline int failWith(uint32_t code) {
  DesignSetLastError(code);
  return -1;
}
}  // namespace svx
