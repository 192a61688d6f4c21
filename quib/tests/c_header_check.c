/* Compiled as C11 to keep the public header usable from C. */
#include "quib.h"

int quib_c_header_check(void) {
  HQUIB h = quibOpen("c");
  quibClose(h);
  return (int)sizeof(HTABLE);
}
