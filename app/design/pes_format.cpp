// Reading the PES header.
#include "design/pes_format.h"

#include <utility>

#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/pec_format.h"

namespace svx {
namespace {

// The large hoop that a "0001" file's indicator means.
constexpr uint32_t kV1LargeHoopWidth = 130, kV1LargeHoopHeight = 180;

// Each string is a length byte followed by that many bytes; *pos moves past count of them, and
// false comes back as soon as a length byte or its bytes lie beyond the data.
bool skipStrings(ByteView image, size_t* pos, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t len = 0;
    if (!image.u8(*pos, &len) || !image.has(*pos + 1, len)) return false;
    *pos += 1 + len;
  }
  return true;
}

}  // namespace

// The four bytes at offset 4 are read as a decimal number, so "0060" gives 60 and "0100" gives
// 100; fewer than four bytes also gives -1.
int PesVersion(ByteView image) {
  if (!image.has(kPesVersionOffset, 4)) return -1;
  int v = 0;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = image.data[kPesVersionOffset + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Only these versions carry the u16 nDesigns field at offset 12.
bool PesVersionHasDesignCount(int version) {
  switch (version) {
    case 25: case 30: case 40: case 50: case 55: case 56: case 60: return true;
    default: return false;
  }
}

uint32_t PesDesignCount(ByteView image) {
  uint32_t n = 1;
  // A stored count of 0 is read as one design.
  if (PesVersionHasDesignCount(PesVersion(image)) && image.u16le(kPesDesignCount, &n) && n == 0) n = 1;
  return n;
}

uint32_t PesPecOffset(ByteView image) {
  uint32_t off = 0;
  image.u32le(kPesPecOffsetField, &off);
  // Only the low 22 bits give the offset; the higher bits of the field are dropped.
  return off & kOffsetMask22;
}

int PesHeaderStringCount(int version) {
  switch (version) {
    case 40: case 50: case 55: case 56: return 5;
    case 60: return 7;
    default: return 0;
  }
}

// A result of 0 means both "version without strings" and "strings run past the data", and callers
// treat either as no field.
size_t PesAfterStrings(ByteView image) {
  int n = PesHeaderStringCount(PesVersion(image));
  size_t pos = kPesStrings;
  if (n == 0 || !skipStrings(image, &pos, n)) return 0;
  return pos;
}

// Versions 1, 20, 25 and 30 have the field at a fixed offset; later versions have it at a distance
// past the strings, ten bytes further for 60 than for 40 to 56.
size_t PesSewingAreaOffset(ByteView image) {
  int v = PesVersion(image);
  size_t off = 0;
  if (v == 1) off = kPes0001SewingArea;
  else if (v == 20) off = kPes0020SewingArea;
  else if (v == 25 || v == 30) off = kPes0025SewingArea;
  else if (size_t after = PesAfterStrings(image); after != 0)
    off = after + (v == 60 ? kPes0060AfterStringsSewingArea : kPesAfterStringsSewingArea);
  return off && image.has(off, 2) ? off : 0;
}

}  // namespace svx

using namespace svx;

// The checks run in order: 16 header bytes, the "#PES" signature in any case, the PEC offset
// within the data, "LA" at that offset, then the thumbnail offset ending within the data. The
// result is the design count less one, or 0 for versions without a count.
extern "C" int ValidatePesFile(const uint8_t* data, size_t size) {
  ByteView f{data, size};
  if (!f.has(0, 16)) return failWith(kErrShortHeader);
  if (!f.equalsNoCase(0, "#pes", 4)) return failWith(kErrNotPes);
  uint32_t pec = PesPecOffset(f);
  if (pec > size) return failWith(kErrOffsetBeyondEnd);
  if (!f.has(pec, 2)) return failWith(kErrShortHeader);
  if (!f.equals(pec, "LA", 2)) return failWith(kErrNoLabel);
  uint32_t thumb = 0;
  if (!f.has(pec + kSecStart, 5) || !f.u24le(pec + kSecThumbOffset, &thumb)) return failWith(kErrShortHeader);
  // The sum is taken in 64 bits so that a large thumbnail offset cannot wrap past the size check.
  if (uint64_t(thumb & kOffsetMask22) + pec + kSecStart > size) return failWith(kErrOffsetBeyondEnd);
  return PesVersionHasDesignCount(PesVersion(f)) ? int(PesDesignCount(f)) - 1 : 0;
}

extern "C" int GetPesHoopInfo(const uint8_t* image, size_t size, uint32_t* width, uint32_t* height) {
  ByteView f{image, size};
  uint32_t w = 0, h = 0, rotated = 0, count = 1;
  size_t at = 0;  // offset of HoopWidth, HoopHeight, PEC_Rotated
  int v = PesVersion(f);
  if (v == 1) {
    uint32_t large = 0;
    if (f.u16le(kPes0001HoopIndicator, &large)) {
      w = large ? kV1LargeHoopWidth : 100;
      h = large ? kV1LargeHoopHeight : 100;
    }
  } else if (v == 20) {
    at = kPes0020HoopWidth;
  } else if (v == 25 || v == 30) {
    f.u16le(kPesDesignCount, &count);
    at = kPes0025HoopWidth;
  } else if (PesHeaderStringCount(v) > 0) {
    f.u16le(kPesDesignCount, &count);
    if (size_t after = PesAfterStrings(f); after != 0) at = after + kPesAfterStringsHoopWidth;
  }
  // If any of the three u16 reads fails, all three are zeroed, so no mix of read and unread values
  // is returned.
  if (at && !(f.u16le(at, &w) && f.u16le(at + 2, &h) && f.u16le(at + 4, &rotated))) w = h = rotated = 0;
  if (rotated) std::swap(w, h);
  if (width) *width = w;
  if (height) *height = h;
  // For versions 1 and 20 count stays 1, so only the two hoop sizes can make the result 1.
  return count >= 2 || (w == 100 && h == 172) || (w == 130 && h == 300) ? 1 : 0;
}
