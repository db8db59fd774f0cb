// EFI_FILE_SYSTEM_VOLUME_LABEL: the label of a volume alone, read and written through
// EFI_FILE_PROTOCOL.GetInfo and SetInfo under gEfiFileSystemVolumeLabelInfoIdGuid.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_FILE_SYSTEM_VOLUME_LABEL_ID \
  {0xDB47D7D3, 0xFE81, 0x11D3, {0x9A, 0x35, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}}

struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  CHAR16 VolumeLabel[1];  // NUL-terminated label; the record is as long as the label needs.
};
static_assert(sizeof(EFI_FILE_SYSTEM_VOLUME_LABEL) == 2);

// Bytes of the record without its label.
#define SIZE_OF_EFI_FILE_SYSTEM_VOLUME_LABEL 0

inline EFI_GUID gEfiFileSystemVolumeLabelInfoIdGuid = EFI_FILE_SYSTEM_VOLUME_LABEL_ID;
