// The processor's time-stamp counter. The PE32+ build reads it with RDTSC; on the emulated board
// the board answers it from its clock, counting at host::kTscTicksPerSecond.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

/**
  Reads the time-stamp counter.

  @return The counter: ticks since the processor started, at a fixed rate.
**/
UINT64 EFIAPI AsmReadTsc(VOID);
