// The EDID discovered protocol: the EDID block read from the display attached to a video output,
// on the handle of that output.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_EDID_DISCOVERED_PROTOCOL_GUID \
  {0x1C0C34F6, 0xD380, 0x41FA, {0xA0, 0x49, 0x8A, 0xD0, 0x6C, 0x1A, 0x66, 0xAA}}

struct EFI_EDID_DISCOVERED_PROTOCOL {
  UINT32 SizeOfEdid;  // Bytes at Edid; 0 when the display gave none.
  UINT8 *Edid;        // The EDID blocks, 128 bytes each.
};
static_assert(sizeof(EFI_EDID_DISCOVERED_PROTOCOL) == 16);

inline EFI_GUID gEfiEdidDiscoveredProtocolGuid = EFI_EDID_DISCOVERED_PROTOCOL_GUID;
