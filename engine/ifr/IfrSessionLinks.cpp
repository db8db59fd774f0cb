// What the IFR code uses of the session and of the post manager: the access level, the page
// shown, and the post manager's info and message boxes (the installed POST_MANAGER_PROTOCOL's
// slots; tests may point the handlers elsewhere).
#include "engine/ifr/IfrSeams.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PostManager.h"

namespace {

POST_MANAGER_PROTOCOL *InstalledPostManager(VOID) {
  VOID *Interface = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->LocateProtocol(&gPostManagerProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<POST_MANAGER_PROTOCOL *>(Interface);
}

EFI_STATUS PostManagerInfoBox(const CHAR16 *Title, const CHAR16 *Text, UINTN Timeout) {
  POST_MANAGER_PROTOCOL *PostManager = InstalledPostManager();
  if (PostManager == nullptr || PostManager->DisplayInfoBox == nullptr) {
    return EFI_NOT_FOUND;  // The caller falls back to the console.
  }
  EFI_EVENT Event = nullptr;
  return PostManager->DisplayInfoBox(const_cast<CHAR16 *>(Title), const_cast<CHAR16 *>(Text), Timeout, &Event);
}

EFI_STATUS PostManagerMessageBox(const CHAR16 *Title, const CHAR16 *Text) {
  POST_MANAGER_PROTOCOL *PostManager = InstalledPostManager();
  if (PostManager == nullptr || PostManager->DisplayMessageBox == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT8 Selection = 0;
  // Type 1: one Ok button, no choice to read.
  return PostManager->DisplayMessageBox(const_cast<CHAR16 *>(Title), const_cast<CHAR16 *>(Text), 1, &Selection);
}

}  // namespace

UINT8 gSystemAccessLevel = 0;
UINT16 gCurrentPageIndex = 0;
IFR_INFO_BOX_HANDLER gIfrInfoBoxHandler = PostManagerInfoBox;
IFR_MESSAGE_BOX_HANDLER gIfrMessageBoxHandler = PostManagerMessageBox;

VOID ResetIfrSessionLinkState(VOID) {
  gSystemAccessLevel = 0;
  gCurrentPageIndex = 0;
  gIfrInfoBoxHandler = PostManagerInfoBox;
  gIfrMessageBoxHandler = PostManagerMessageBox;
}
