// Fuzz target of the SHV reader into HUC (SHV2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(SHV2HUC)
