// Fuzz target of the BAC reader into HUC (BAC2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(BAC2HUC)
