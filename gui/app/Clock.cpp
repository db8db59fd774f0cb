// Calibration of the time-stamp counter and its conversion to milliseconds.
#include "gui/app/Clock.h"

#include "platform/Library/TimeStampLib.h"
#include "platform/Library/UefiLib.h"

UINT64 gTscFrequency = 0;

UINT64 TscFrequency(VOID) {
  if (gTscFrequency == 0) {
    UINT64 Before = AsmReadTsc();
    gBS->Stall(1000);
    UINT64 After = AsmReadTsc();
    gTscFrequency = (After - Before) * 1000;
  }
  return gTscFrequency;
}

UINT64 TscToMilliseconds(UINT64 Counter) {
  UINT64 Frequency = TscFrequency();
  if (Frequency == 0) {
    return 0;
  }
  UINT64 Quotient = Counter / Frequency;
  UINT64 Remainder = Counter % Frequency;
  // Shift the remainder and the rate alike so that remainder x 1000 stays within 64 bits.
  INT32 Shift = Remainder == 0 ? 0 : (63 - __builtin_clzll(Remainder)) - 33;
  if (Shift < 0) {
    Shift = 0;
  }
  return Quotient * 1000 + ((Remainder >> Shift) * 1000) / (Frequency >> Shift);
}

INT64 GetClockMilliseconds(VOID) { return static_cast<INT64>(TscToMilliseconds(AsmReadTsc())); }
