// Stand-ins for what the IFR code uses of engine parts that are not built yet: the access
// level, the page shown and the post-manager boxes. Each
// does what its callers may rely on today; the owning part's code replaces it.
#include "engine/HiiStrings.h"
#include "engine/forms/Records.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Protocol/DevicePathToText.h"
#include "platform/Library/UefiLib.h"
#include "platform/Uefi/Uefi.h"

UINT8 gSystemAccessLevel = 0;
UINT16 gCurrentPageIndex = 0;
IFR_INFO_BOX_HANDLER gIfrInfoBoxHandler = nullptr;
IFR_MESSAGE_BOX_HANDLER gIfrMessageBoxHandler = nullptr;

VOID ResetIfrStandInState(VOID) {
  gSystemAccessLevel = 0;
  gCurrentPageIndex = 0;
  gIfrInfoBoxHandler = nullptr;
  gIfrMessageBoxHandler = nullptr;
}
