// Fuzz target of the HUS reader into HUC (HUS2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(HUS2HUC)
