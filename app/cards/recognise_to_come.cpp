// Recognition tests of the families whose decoders are still to come. Card reading already
// tells these cards apart (and says which decoder this version lacks); each test moves into its
// family's <family>_decode.cpp when the decoder lands.
#include <cstring>

#include "cards/card_families.h"

namespace svx::cards {
namespace {

bool isCis(ByteView v) { return v.equals(2, "CIS", 3); }

}  // namespace

int RecogniseViking(ByteView v) {
  if (v.has(1, 1) && v.data[1] == 0x80) return 0;
  uint32_t b4 = 0;
  return v.u8(4, &b4) && v.equals(5 + b4, "#", 1) ? 0 : kNotThisFamily;
}

int RecogniseArtista(ByteView v) {
  return v.has(0, 3) && v.data[0] == 0x01 && v.data[1] == 0x43 && v.data[2] == 0x00 ? 0 : kNotThisFamily;
}

int RecognisePfaff2140(ByteView v) { return isCis(v) && v.equals(5, "!", 1) ? 0 : kNotThisFamily; }

int RecognisePfaff7570(ByteView v) {
  if (!isCis(v)) return kNotThisFamily;
  return v.equals(5, "D", 1) || v.equals(5, "@", 1) ? 0 : kKindNotRead;
}

int RecogniseHappy(ByteView v) {
  const bool found = (v.has(10, 1) && v.data[10] == 0xFA && v.equals(6, "OG", 2)) || v.equals(0, "HAPPY", 5);
  return found ? 0 : kNotThisFamily;
}

}  // namespace svx::cards
