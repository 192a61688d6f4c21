/* Compiled as C11 to keep the public header usable from C. */
#include "frm.h"

static int32_t check_callback(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  return frmCtlDefProc(dlg, code, p1, p2);
}

int frm_c_header_check(void) {
  FRMTEXTREF ref = {1, 0};
  FRMCTLPROC proc = check_callback;
  (void)proc;
  return frmDoMessageExRef(0, 0, ref, ref) + frmDoProcedure(0, "=x", 0, 0) + FRM_CURRENT_CONTROL;
}
