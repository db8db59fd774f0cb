// The GUI's singletons live for the rest of the driver's life once created; this frees and
// zeroes them all, for tests and board resets.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

VOID ResetGuiState(VOID);
