// Checks of the UEFI build's C runtime (platform/Runtime and the musl pieces) where it runs: in
// the firmware. Each failing case is reported through Report; the count of failures is returned.
#pragma once

#include "platform/Uefi/Uefi.h"

UINTN RunRuntimeChecks(void (*Report)(const char *Case), UINTN *Passed);
