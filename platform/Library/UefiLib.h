// The global service pointers every module reaches UEFI through.
#pragma once

#include "platform/Uefi/Uefi.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

/**
  Fills the global service pointers from an image's entry arguments. The pointers already set are
  kept when they agree; a null SystemTable leaves everything as it was.

  @param ImageHandle  The image handle handed to the entry point.
  @param SystemTable  The system table handed to the entry point.

  @retval EFI_SUCCESS            The globals now name this image and table.
  @retval EFI_INVALID_PARAMETER  SystemTable is null or carries no service tables.
**/
[[nodiscard]] EFI_STATUS InitializeUefiGlobals(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
