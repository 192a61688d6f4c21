// Fuzz target of the EPL reader into HUC (EPL2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(EPL2HUC)
