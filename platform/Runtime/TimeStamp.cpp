// The time-stamp counter of the real processor.
#include "platform/Library/TimeStampLib.h"

UINT64 EFIAPI AsmReadTsc(VOID) { return __builtin_ia32_rdtsc(); }
