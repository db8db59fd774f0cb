// Stand-ins for the driver-callback services that the save, discard and defaults actions call,
// until the driver callbacks land.
#include "engine/text/ControlSeams.h"

// FIXME: stand-in until the driver callbacks land: no driver is called back.
VOID InvokeCallbackForAllControls(UINTN Selector) {}

// FIXME: stand-in until the driver callbacks land; the defaults action sets and clears it.
UINT8 gBrowserActive = 0;
