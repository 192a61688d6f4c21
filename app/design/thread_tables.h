// The colour tables (thread_tables.cpp), shared by the colour code only.
#pragma once

#include "design/thread_colours.h"

namespace svx {
extern const ThreadRecord kBrotherChart[kBrotherEntries + 2];
extern const Rgb kViking[kVikingEntries];
extern const Rgb kVikingMatch[kVikingMatchEntries];
extern const uint8_t kHusToHuc[30];
extern const uint8_t kHucToViking[44];
extern const uint8_t kHucToPec[65];
extern const uint8_t kJanomeToPec[79];
extern const uint8_t kJanomeToHuc[79];
}  // namespace svx
