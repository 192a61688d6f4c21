// Fuzz target of the EMD reader into HUC (EMD2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(EMD2HUC)
