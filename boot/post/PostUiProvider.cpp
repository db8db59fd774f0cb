// The bridge to the platform's optional post UI provider: located before every forwarded call,
// and handed the current addresses of the post state each time.
#include "boot/post/PostUiProvider.h"

#include "boot/post/PostManager.h"
#include "boot/post/PostScreen.h"
#include "engine/HiiStrings.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "platform/Library/UefiLib.h"

// Finds the platform's post UI provider and passes it the engine's post state, so that callers can
// forward their work to it. LocatePostUiProvider looks the protocol up until it is found and keeps
// the pointer in gPostUiProvider. On each call it then sends the shared values and runs
// Initialise, in that order.
POST_UI_PROVIDER_PROTOCOL *gPostUiProvider = nullptr;

EFI_STATUS LocatePostUiProvider(VOID) {
  if (gPostUiProvider == nullptr) {
    EFI_STATUS Status =
        gBS->LocateProtocol(&gPostUiProviderProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gPostUiProvider));
    // A miss is not remembered, so a provider installed later is picked up by the next call.
    if (EFI_ERROR(Status) || gPostUiProvider == nullptr) {
      gPostUiProvider = nullptr;
      return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
    }
  }
  POST_UI_PROVIDER_PROTOCOL *P = gPostUiProvider;
  if (P->SetSharedValue == nullptr || P->Initialise == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Copied before the sharing below, because the provider gets the address of gPostFlags and not
  // of these two variables.
  gPostFlags[2] = gBootFlowForcesSetup;
  gPostFlags[3] = gProviderOwnsPostStatus;
  // The password fields are never among the shared values.
  EFI_STATUS Status = EFI_SUCCESS;
  Status = P->SetSharedValue(POST_UI_SHARED_HII_HANDLE, 1, gHiiHandle, nullptr);
  Status = P->SetSharedValue(POST_UI_SHARED_LANGUAGES, 1, gLanguages, &gLanguageCount);
  Status = P->SetSharedValue(POST_UI_SHARED_GRAPHICS_OUTPUT, 1, gGraphicsOutput, nullptr);
  // When the provider owns the post status, GetPostStatus asks it instead, so the address of
  // gPostStatus is withheld.
  if (gProviderOwnsPostStatus == 0) {
    Status = P->SetSharedValue(POST_UI_SHARED_POST_STATUS, 1, nullptr, &gPostStatus);
  }
  Status = P->SetSharedValue(POST_UI_SHARED_GRAPHICS_POST_ACTIVE, 1, nullptr, &gGraphicsPostActive);
  Status = P->SetSharedValue(POST_UI_SHARED_POST_FLAGS, 1, nullptr, gPostFlags);
  Status = P->SetSharedValue(POST_UI_SHARED_BOOT_DISABLED_MARKER, 1, nullptr, &gBootDisabledMarker);
  Status = P->SetSharedValue(POST_UI_SHARED_DRIVER_DISABLED_MARKER, 1, nullptr, &gDriverDisabledMarker);
  Status = P->SetSharedValue(POST_UI_SHARED_BOOT_LOGO_TABLE, 1, nullptr, &gBootLogoTable);
  Status = P->SetSharedValue(POST_UI_SHARED_BOOT_LOGO_TABLE_KEY, 1, nullptr, &gBootLogoTableKey);
  (void)P->Initialise(gImageHandle, gST);
  return Status;
}

VOID ResetPostUiProviderState(VOID) { gPostUiProvider = nullptr; }
