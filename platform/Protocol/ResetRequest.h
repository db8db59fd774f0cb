// A reset that another driver asks for while the post screen is drawn: the interface is this
// two-byte record.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define RESET_REQUEST_PROTOCOL_GUID \
  {0x6CECD5BB, 0x28B5, 0x479A, {0x95, 0x32, 0x69, 0x9B, 0x9A, 0x09, 0x12, 0xDE}}

struct RESET_REQUEST_RECORD {
  UINT8 Pending;    // Non-zero: a reset is wanted.
  UINT8 ResetType;  // EFI_RESET_TYPE (0 cold, 1 warm, 2 shutdown).
};
static_assert(sizeof(RESET_REQUEST_RECORD) == 2);

inline EFI_GUID gResetRequestProtocolGuid = RESET_REQUEST_PROTOCOL_GUID;
