// The platform-information protocol: records of the board's firmware, of which the engine reads
// the version record (number 18) as ASCII text through the fourth slot.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define PLATFORM_INFO_PROTOCOL_GUID \
  {0x17843A87, 0x5EC9, 0x4AD4, {0xBE, 0x5E, 0xE9, 0xEE, 0xEA, 0x70, 0x65, 0x25}}

// The record number of the firmware version text.
#define PLATFORM_INFO_VERSION_RECORD 18

struct PLATFORM_INFO_PROTOCOL;

// The first three slots are the platform's own; the engine does not call them.
typedef EFI_STATUS(EFIAPI *PLATFORM_INFO_RESERVED)(VOID);

/**
  The text of a platform record.

  @param RecordNumber  The record.

  @return A zero-terminated ASCII text that the protocol owns, or null when the record is missing.
**/
typedef const CHAR8 *(EFIAPI *PLATFORM_INFO_GET_RECORD_TEXT)(UINT32 RecordNumber);

struct PLATFORM_INFO_PROTOCOL {
  PLATFORM_INFO_RESERVED Reserved1;
  PLATFORM_INFO_RESERVED Reserved2;
  PLATFORM_INFO_RESERVED Reserved3;
  PLATFORM_INFO_GET_RECORD_TEXT GetRecordText;
};

inline EFI_GUID gPlatformInfoProtocolGuid = PLATFORM_INFO_PROTOCOL_GUID;
