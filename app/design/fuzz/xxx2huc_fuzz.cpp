// Fuzz target of the XXX reader into HUC (XXX2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(XXX2HUC)
