// Table internals used by the collection code. The global lock is held.
#pragma once

#include <cstdint>

#include "quib.h"

namespace quib {

// Table header (48 bytes, little-endian).
namespace th {
constexpr uint32_t kMagic = 0, kTotal = 2, kType = 4, kRows = 6, kCols = 8, kSelection = 10,
                   kCursorValid = 12, kCursorOffset = 16, kCursorIndex = 20, kNamesEnd = 24,
                   kRowsEnd = 28, kUnits = 32, kStamp = 36, kDataSlot = 40, kOwner = 44;
constexpr uint32_t kSize = 48, kUnitBytes = 1023, kMaxUnits = 64;
constexpr uint16_t kMagicValue = 0x1212;
}  // namespace th

// Header of a live table, or null (a damaged header's slot is cleared).
uint8_t* tableHeader(HTABLE t);
// A new handle whose header copies src's and shares its data slot (count + 1). owner 0 makes
// a free-standing table registered to the calling process. freshStamp sets the tick count.
HTABLE tableShareLocked(HTABLE src, HQUIB owner, bool freshStamp);
// Destroys a table whatever its owner.
void tableDestroyLocked(HTABLE t);
// Destroys every table owned by the collection / registered to the process.
void tableDestroyOwnedBy(HQUIB owner);
void tableDestroyOfProcess(uint32_t pid);

}  // namespace quib
