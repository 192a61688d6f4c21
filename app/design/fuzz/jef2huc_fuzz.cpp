// Fuzz target of the JEF reader into HUC (JEF2HUC).
#include "huc_fuzz_common.h"

HUC_FUZZ_TARGET(JEF2HUC)
