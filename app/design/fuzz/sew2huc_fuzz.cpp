// Fuzz target of the SEW reader into HUC (SEW2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(SEW2HUC)
