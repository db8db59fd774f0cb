// Stand-ins for what the IFR code uses of engine parts that are not built yet: formset loading, the session globals, refresh events and the post-manager boxes. Each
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

EFI_GUID *gCompiledFormsetGuids = nullptr;
UINTN gCompiledFormsetGuidCount = 0;
UINT16 gRootLinkCount = 0;
UINT8 gInSetup = 0;
EFI_HII_HANDLE *gSendFormHandles = nullptr;
UINTN gSendFormHandleCount = 0;
EFI_GUID *gSendFormFormsetGuid = nullptr;
UINT8 gSystemAccessLevel = 0;
UINT16 gCurrentPageIndex = 0;
IFR_INFO_BOX_HANDLER gIfrInfoBoxHandler = nullptr;
IFR_MESSAGE_BOX_HANDLER gIfrMessageBoxHandler = nullptr;

namespace {

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *mDevicePathToText = nullptr;

const EFI_GUID kMarkedCheckboxGuid = MARKED_CHECKBOX_GUID;

}  // namespace

UINT16 GetCheckboxControlType(const CONTROL_INFO *Control) {
  if (Control == nullptr || Control->Opcode == nullptr || !IfrHasScope(Control->Opcode)) {
    return CONTROL_TYPE_CHECKBOX;
  }
  const UINT8 *End = IfrScopeEnd(Control->Opcode);
  for (const UINT8 *Op = IfrNext(Control->Opcode); Op != nullptr && End != nullptr && Op < End; Op = IfrNext(Op)) {
    EFI_GUID Guid;
    if (IfrOpcode(Op) == EFI_IFR_GUID_OP && IfrReadGuid(Op, 2, &Guid) &&
        CompareMem(&Guid, &kMarkedCheckboxGuid, sizeof(Guid)) == 0) {
      return CONTROL_TYPE_MARKED_CHECKBOX;
    }
  }
  return CONTROL_TYPE_CHECKBOX;
}

EFI_STATUS GetHiiHandleDevicePath(EFI_HII_HANDLE HiiHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || gHiiDatabase == nullptr || gBS == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &Driver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(DevicePath));
}

CHAR16 *GetDevicePathText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr || gBS == nullptr) {
    return nullptr;
  }
  if (mDevicePathToText == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&mDevicePathToText)))) {
    mDevicePathToText = nullptr;
    return nullptr;
  }
  return mDevicePathToText->ConvertDevicePathToText(DevicePath, FALSE, FALSE);
}

EFI_STATUS CreateRefreshIdEvent(const CONTROL_INFO *Control, const EFI_GUID *GroupGuid) {
  // FIXME: refresh events of REFRESH_ID groups belong to the package-notification code; until it
  // lands a question with one is kept and refreshed like any other.
  (VOID)Control;
  (VOID)GroupGuid;
  return EFI_SUCCESS;
}

VOID ResetIfrStandInState(VOID) {
  FreePoolAndClear(&gCompiledFormsetGuids);
  gCompiledFormsetGuidCount = 0;
  gRootLinkCount = 0;
  gInSetup = 0;
  gSendFormHandles = nullptr;
  gSendFormHandleCount = 0;
  gSendFormFormsetGuid = nullptr;
  gSystemAccessLevel = 0;
  gCurrentPageIndex = 0;
  gIfrInfoBoxHandler = nullptr;
  gIfrMessageBoxHandler = nullptr;
  mDevicePathToText = nullptr;
}
