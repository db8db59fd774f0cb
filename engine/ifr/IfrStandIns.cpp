// Stand-ins for what the IFR code uses of engine parts that are not built yet: the session
// globals and the post-manager boxes. Each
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

UINT8 gInSetup = 0;
EFI_HII_HANDLE *gSendFormHandles = nullptr;
UINTN gSendFormHandleCount = 0;
EFI_GUID *gSendFormFormsetGuid = nullptr;
UINT8 gSystemAccessLevel = 0;
UINT16 gCurrentPageIndex = 0;
IFR_INFO_BOX_HANDLER gIfrInfoBoxHandler = nullptr;
IFR_MESSAGE_BOX_HANDLER gIfrMessageBoxHandler = nullptr;

VOID ResetIfrStandInState(VOID) {
  gInSetup = 0;
  gSendFormHandles = nullptr;
  gSendFormHandleCount = 0;
  gSendFormFormsetGuid = nullptr;
  gSystemAccessLevel = 0;
  gCurrentPageIndex = 0;
  gIfrInfoBoxHandler = nullptr;
  gIfrMessageBoxHandler = nullptr;
}
