// The board's time-stamp counter: it counts at a fixed 3.4 GHz on the core's clock, so that a
// calibration against Stall measures exactly that rate on the virtual clock.
#include "host/core/HostCore.h"
#include "platform/Library/TimeStampLib.h"

UINT64 EFIAPI AsmReadTsc(VOID) {
  unsigned __int128 Ticks = static_cast<unsigned __int128>(host::Now()) * host::kTscTicksPerSecond;
  return static_cast<UINT64>(Ticks / 1000000000ULL);
}
