// Recognition tests of the families whose decoders are still to come. Card reading already
// tells these cards apart (and says which decoder this version lacks); each test moves into its
// family's <family>_decode.cpp when the decoder lands.
#include <cstring>

#include "cards/card_families.h"

namespace svx::cards {
namespace {

bool isCis(ByteView v) { return v.equals(2, "CIS", 3); }

}  // namespace

int RecognisePfaff2140(ByteView v) { return isCis(v) && v.equals(5, "!", 1) ? 0 : kNotThisFamily; }

}  // namespace svx::cards
