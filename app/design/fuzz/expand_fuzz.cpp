// Fuzz target for the expander: any bytes must expand without reading or writing out of bounds,
// stay within the output limit, and whatever expands cleanly must survive a round trip.
#include "design/compress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kOutputLimit = 64 * 1024;

void check(bool ok) {
  if (!ok) std::abort();
}

void roundTrip(const unsigned char* data, size_t n) {
  unsigned char* z = nullptr;
  size_t zn = 0;
  check(Compress(data, n, &z, &zn) == COMPRESS_OK);
  unsigned char* back = nullptr;
  size_t bn = 0;
  check(Expand(z, zn, &back, &bn) == COMPRESS_OK);
  check(bn == n && std::memcmp(back, data, n) == 0);
  std::free(z);
  std::free(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* out = nullptr;
  size_t n = 0;
  const int rc = ExpandLimited(data, size, kOutputLimit, &out, &n);
  check(rc == COMPRESS_OK || rc == COMPRESS_BAD_TABLE || rc == COMPRESS_TRUNCATED ||
        rc == COMPRESS_TOO_LARGE);
  check(out != nullptr && n <= kOutputLimit);
  if (rc == COMPRESS_OK) roundTrip(out, n);
  std::free(out);
  return 0;
}
