// The thread's last design error. Kept here until the platform layer offers one.
#include "design/design_errors.h"

namespace {
thread_local uint32_t lastError = 0;
}

extern "C" void DesignSetLastError(uint32_t code) { lastError = code; }
extern "C" uint32_t DesignGetLastError(void) { return lastError; }
