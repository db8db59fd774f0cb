// The engine's published service for the cached setup variables. Other parts of the driver and
// other drivers locate it by GUID; FindVariableInCache is its fifth operation and
// LaunchUserProfileTool its ninth. The operations take no interface argument.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define SETUP_VARIABLE_ACCESS_PROTOCOL_GUID \
  {0x451175CF, 0x377B, 0x4BBC, {0xB0, 0xC3, 0xF5, 0x92, 0xC4, 0x92, 0x08, 0x71}}

typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_ACCESS_RESERVED)(VOID);
/**
  The live cached value of a variable, found by name and vendor GUID. Bytes written into *Data
  are what the next save stores.

  @retval EFI_SUCCESS            *Data and *Size describe the cached value.
  @retval EFI_NOT_FOUND          The engine has no such variable.
  @retval EFI_INVALID_PARAMETER  A null argument.
**/
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_FIND_IN_CACHE)(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Data,
                                                         UINTN *Size);
typedef EFI_STATUS(EFIAPI *SETUP_VARIABLE_LAUNCH_USER_PROFILE_TOOL)(VOID);

struct SETUP_VARIABLE_ACCESS_PROTOCOL {
  SETUP_VARIABLE_ACCESS_RESERVED Reserved[4];
  SETUP_VARIABLE_FIND_IN_CACHE FindVariableInCache;  // Fifth.
  SETUP_VARIABLE_ACCESS_RESERVED Reserved2[3];
  SETUP_VARIABLE_LAUNCH_USER_PROFILE_TOOL LaunchUserProfileTool;  // Ninth.
};
static_assert(sizeof(SETUP_VARIABLE_ACCESS_PROTOCOL) == 72);

inline EFI_GUID gSetupVariableAccessProtocolGuid = SETUP_VARIABLE_ACCESS_PROTOCOL_GUID;
// The vendor GUID of the engine's Setup variable and of the stores kept beside it.
inline EFI_GUID gSetupVariableGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
