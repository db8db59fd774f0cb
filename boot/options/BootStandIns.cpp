// Stand-ins for the post and hard-disk services that the engine calls, and for the legacy device
// order and the device names that the boot options call, until their own code lands: the post
// screen and the drives do nothing. Each is replaced in place.
#include "boot/options/BootOptions.h"

UINT32 gPostStatus = 0;
UINT64 gPostManagerCallCount = 0;
UINT8 gEnterSetupRequested = 0;
UINT32 gBootFlowState = 0;
EFI_EVENT gPostKeyTimer = nullptr;

VOID RunHddSecurityCommandOnce(VOID) {}
