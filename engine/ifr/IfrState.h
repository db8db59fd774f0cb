// The reset of every global of the IFR parser, accessors and evaluator.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

/** Frees and clears the state of the IFR code. **/
VOID ResetIfrState(VOID);
