// EFI_FILE_INFO: the information record of one file or directory, read and written through
// EFI_FILE_PROTOCOL.GetInfo and SetInfo under gEfiFileInfoGuid.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define EFI_FILE_INFO_ID \
  {0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

// Natural alignment, as UEFI lays the record out; every field already sits on its own size.
struct EFI_FILE_INFO {
  UINT64 Size;          // Bytes of the whole record, the NUL-terminated FileName included.
  UINT64 FileSize;      // Bytes of the file's data.
  UINT64 PhysicalSize;  // Bytes the file takes on the volume, rounded up to its allocation unit.
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;     // EFI_FILE_READ_ONLY ... EFI_FILE_ARCHIVE.
  CHAR16 FileName[1];   // NUL-terminated name; the record grows to hold it.
};
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8);
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 24);
static_assert(offsetof(EFI_FILE_INFO, ModificationTime) == 56);
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72);
static_assert(offsetof(EFI_FILE_INFO, FileName) == 80);

// Bytes of the record without its name.
#define SIZE_OF_EFI_FILE_INFO offsetof(EFI_FILE_INFO, FileName)

inline EFI_GUID gEfiFileInfoGuid = EFI_FILE_INFO_ID;
