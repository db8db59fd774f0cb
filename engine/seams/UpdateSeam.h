// What the engine calls of the firmware update and network subsystem: the list of file systems
// on USB drives and the user-profile page, both used by the setup-variable access service.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

/**
  Empties the list of file systems and enumerates them again.

  @retval EFI_SUCCESS  The list is current.
**/
[[nodiscard]] EFI_STATUS RefreshFileSystemList(VOID);

/** Frees the buffers of the file-system list and zeroes its counts. **/
VOID FreeFileSystemList(VOID);

/** The number of file systems of the list that are on USB drives. **/
UINTN GetUsbFileSystemCount(VOID);

/** Builds the user-profile page as a new layout tree. **/
VOID ShowUserProfilePage(VOID);
