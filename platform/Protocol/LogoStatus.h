// LOGO_STATUS_PROTOCOL: the setup driver's one-function service by which other drivers report
// that the boot logo is no longer on screen (the boot-logo table is marked not displayed).
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define LOGO_STATUS_PROTOCOL_GUID \
  {0x73905351, 0xEB4D, 0x4637, {0xA8, 0x3B, 0xD1, 0xBF, 0x6C, 0x1C, 0x48, 0xEB}}

/**
  Marks the boot logo as no longer displayed.

  @retval EFI_SUCCESS  Always.
**/
typedef EFI_STATUS(EFIAPI *LOGO_STATUS_MARK_NOT_DISPLAYED)(VOID);

struct LOGO_STATUS_PROTOCOL {
  LOGO_STATUS_MARK_NOT_DISPLAYED MarkLogoNotDisplayed;
};
static_assert(sizeof(LOGO_STATUS_PROTOCOL) == sizeof(VOID *));

inline EFI_GUID gLogoStatusProtocolGuid = LOGO_STATUS_PROTOCOL_GUID;
