// FIXME: stand-in until the driver callbacks land: no control's driver is called back for a
// browser action, and the flag that the callbacks set is only declared here.
#include "engine/session/SetupSession.h"

UINT8 gBrowserActive = 0;

VOID InvokeCallbackForAllControls(UINTN Selector) {}
