// The PES file as read: signature, version, PEC offset and the version headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/bytes.h"

namespace svx {

constexpr size_t kPesSignatureOffset = 0;  // "#PES"
constexpr size_t kPesVersionOffset = 4;    // four ASCII digits
constexpr size_t kPesPecOffsetField = 8;   // u32, low 22 bits used
constexpr size_t kPesHeaderStart = 12;     // version header

// Version header fields at fixed places.
constexpr size_t kPes0001HoopIndicator = 12, kPes0001SewingArea = 14;
constexpr size_t kPes0020HoopWidth = 12, kPes0020SewingArea = 30;
constexpr size_t kPesDesignCount = 12;     // "0025" and later
constexpr size_t kPes0025HoopWidth = 16, kPes0025SewingArea = 34;
constexpr size_t kPesStrings = 16;         // "0040" and later: the header strings
// After the strings: ThreadColorArrangement, HoopWidth, HoopHeight, PEC_Rotated, ...
constexpr size_t kPesAfterStringsHoopWidth = 2;
constexpr size_t kPesAfterStringsSewingArea = 20;      // "0040" .. "0056"
constexpr size_t kPes0060AfterStringsSewingArea = 30;  // six more fields before BackGroundColor

// The version as a number ("0060" -> 60), or -1 when the four characters are not digits.
int PesVersion(ByteView image);

// Whether the version header holds nDesigns ("0025" and later).
bool PesVersionHasDesignCount(int version);

// Designs in the file: nDesigns where the version has it (0 counts as 1), else 1.
uint32_t PesDesignCount(ByteView image);

// The offset of the first PEC block (low 22 bits of the field); 0 when unreadable.
uint32_t PesPecOffset(ByteView image);

// Number of header strings of a version (5, or 7 for "0060"); 0 for versions without them.
int PesHeaderStringCount(int version);

// Offset just past the header strings, or 0 when they run past the data.
size_t PesAfterStrings(ByteView image);

// Offset of the u16 SewingArea field, or 0 when the version has none or it lies outside.
size_t PesSewingAreaOffset(ByteView image);

}  // namespace svx

extern "C" {
// Hoop size from a PES image's header (mm, rotation applied); 1 for a multi-position design.
// Sizes are 0 when the header is unreadable. "0001" reads its hoop indicator: 0 gives 100 x 100,
// any other value 130 x 180; "0056" reads as "0050".
int GetPesHoopInfo(const uint8_t* image, size_t size, uint32_t* width, uint32_t* height);
}
