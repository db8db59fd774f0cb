// The EDID active protocol: the EDID block in force for a video output (the discovered one, or the
// platform's override), on the handle of that output.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_EDID_ACTIVE_PROTOCOL_GUID \
  {0xBD8C1056, 0x9F36, 0x44EC, {0x92, 0xA8, 0xA6, 0x33, 0x7F, 0x81, 0x79, 0x86}}

struct EFI_EDID_ACTIVE_PROTOCOL {
  UINT32 SizeOfEdid;  // Bytes at Edid; 0 when there is none.
  UINT8 *Edid;        // The EDID blocks, 128 bytes each.
};
static_assert(sizeof(EFI_EDID_ACTIVE_PROTOCOL) == 16);

inline EFI_GUID gEfiEdidActiveProtocolGuid = EFI_EDID_ACTIVE_PROTOCOL_GUID;
