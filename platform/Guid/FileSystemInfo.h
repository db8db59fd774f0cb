// EFI_FILE_SYSTEM_INFO: the information record of a whole volume, read through
// EFI_FILE_PROTOCOL.GetInfo (and its label written through SetInfo) under gEfiFileSystemInfoGuid.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define EFI_FILE_SYSTEM_INFO_ID \
  {0x09576E93, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

// Natural alignment, as UEFI lays the record out: 7 pad bytes follow ReadOnly.
struct EFI_FILE_SYSTEM_INFO {
  UINT64 Size;         // Bytes of the whole record, the NUL-terminated VolumeLabel included.
  BOOLEAN ReadOnly;    // TRUE when the volume only reads.
  UINT64 VolumeSize;   // Bytes of the volume.
  UINT64 FreeSpace;    // Bytes still free on the volume.
  UINT32 BlockSize;    // Bytes of the volume's allocation unit.
  CHAR16 VolumeLabel[1];  // NUL-terminated label; the record grows to hold it.
};
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, ReadOnly) == 8);
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeSize) == 16);
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, FreeSpace) == 24);
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, BlockSize) == 32);
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == 36);

// Bytes of the record without its label.
#define SIZE_OF_EFI_FILE_SYSTEM_INFO offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel)

inline EFI_GUID gEfiFileSystemInfoGuid = EFI_FILE_SYSTEM_INFO_ID;
