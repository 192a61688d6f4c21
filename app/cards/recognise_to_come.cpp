// Recognition tests of the families whose decoders are still to come. Card reading already
// tells these cards apart (and says which decoder this version lacks); each test moves into its
// family's <family>_decode.cpp when the decoder lands.
#include <cstring>

#include "cardops/cardops.h"
#include "cards/card_families.h"

namespace svx::cards {
namespace {

bool allBytes(ByteView v, size_t at, size_t n, uint8_t value) {
  if (!v.has(at, n)) return false;
  for (size_t i = 0; i < n; ++i)
    if (v.data[at + i] != value) return false;
  return true;
}

bool isCis(ByteView v) { return v.equals(2, "CIS", 3); }

}  // namespace

int RecognisePfaff2140(ByteView v) { return isCis(v) && v.equals(5, "!", 1) ? 0 : kNotThisFamily; }

// Decoder 0 reads the design cards ("D"), decoder 1 the others ("L", "G").
int RecogniseJanome9000(ByteView v) {
  if (v.equals(0, "832 DATA EXP D V1.0 R1.0", 24) || v.equals(0, "832 DATA EXP D V1.0 R1.1", 24)) return 0;
  if (v.equals(0, "832 DATA EXP L V1.0 R2.0", 24) || v.equals(0, "832 DATA EXP G V1.0 R1.0", 24)) return 1;
  return kNotThisFamily;
}

int RecogniseJanome8000(ByteView v) {
  constexpr size_t kMarkerAt = 8192;
  const bool marker =
      v.has(kMarkerAt, cardops::kBlockSize) && cardops::IsJanomeMarker(v.data + kMarkerAt, cardops::kBlockSize);
  const bool found = allBytes(v, 0, 16, 0x00) || (allBytes(v, 0, 16, 0xFF) && allBytes(v, kMarkerAt, 16, 0x00)) ||
                     marker || v.equals(4096, "JANOME SEWING MACHINE CO.,LTD.", 30);
  return found ? 0 : kNotThisFamily;
}

}  // namespace svx::cards
