// File-system GUIDs of firmware volumes: FFS2 (files below 16 MiB) and FFS3 (large files too).
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_FIRMWARE_FILE_SYSTEM2_GUID \
  {0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}}
#define EFI_FIRMWARE_FILE_SYSTEM3_GUID \
  {0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}}

// The file name of the pad file that fills the space behind the last file of a volume.
#define EFI_FFS_VOLUME_TOP_FILE_GUID \
  {0x1BA0062E, 0xC779, 0x4582, {0x85, 0x66, 0x33, 0x6A, 0xE8, 0xF7, 0x8F, 0x09}}

inline EFI_GUID gEfiFirmwareFileSystem2Guid = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
inline EFI_GUID gEfiFirmwareFileSystem3Guid = EFI_FIRMWARE_FILE_SYSTEM3_GUID;
inline EFI_GUID gEfiFirmwareVolumeTopFileGuid = EFI_FFS_VOLUME_TOP_FILE_GUID;
