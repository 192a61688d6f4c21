// Fuzz target of the VIP reader into HUC (VIP2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(VIP2HUC)
