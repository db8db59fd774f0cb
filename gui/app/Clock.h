// The GUI's clock: milliseconds of the processor's time-stamp counter, calibrated once against
// the boot services' Stall. The GUI uses no firmware timers or events.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

// Time-stamp-counter ticks per second; 0 until measured.
extern UINT64 gTscFrequency;

/** gTscFrequency, measured on first use (the counter across a Stall of 1 ms, times 1000). **/
UINT64 TscFrequency(VOID);

/** Milliseconds of a counter value, without overflowing 64 bits. 0 while the rate is 0. **/
UINT64 TscToMilliseconds(UINT64 Counter);

/** The clock now, in milliseconds. **/
INT64 GetClockMilliseconds(VOID);
