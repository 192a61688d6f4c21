// Fuzz target of the EXP reader into HUC (EXP2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(EXP2HUC)
