// Fuzz target of the VP3 reader into HUC (VP32HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(VP32HUC)
