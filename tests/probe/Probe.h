// The platform probe: calls a fixed list of boot services, runtime services and standard
// protocols with good and with bad arguments and reports one line per call. The same code runs on
// a real firmware and on the emulated board, so that the two can be compared line by line.
#pragma once

#include "platform/Uefi/Uefi.h"

// Receives one finished line (ASCII, no line end).
typedef void (*PROBE_EMIT)(const CHAR8 *Line);

/**
  Runs every probe call in a fixed order.

  @param ImageHandle  The probe's own image handle (its loaded-image protocol is probed).
  @param SystemTable  The system table of the firmware under test.
  @param Emit         Where each line goes.
**/
VOID RunProbe(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, PROBE_EMIT Emit);
