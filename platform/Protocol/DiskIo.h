// The disk I/O protocol: byte-addressed reads and writes of a disk or partition, on top of its
// block I/O.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_DISK_IO_PROTOCOL_GUID \
  {0xCE345171, 0xBA0B, 0x11D2, {0x8E, 0x4F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

struct EFI_DISK_IO_PROTOCOL;

#define EFI_DISK_IO_PROTOCOL_REVISION 0x00010000ULL

/**
  Reads BufferSize bytes from byte Offset of the medium.

  @retval EFI_SUCCESS           The data was read.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_MEDIA_CHANGED     MediaId is not the current medium's.
  @retval EFI_INVALID_PARAMETER The range does not lie on the medium, or Buffer is null.
**/
typedef EFI_STATUS(EFIAPI *EFI_DISK_READ)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                                          UINTN BufferSize, VOID *Buffer);

/**
  Writes BufferSize bytes at byte Offset of the medium.

  @retval EFI_SUCCESS           The data was written.
  @retval EFI_WRITE_PROTECTED   The medium is read-only.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_MEDIA_CHANGED     MediaId is not the current medium's.
  @retval EFI_INVALID_PARAMETER The range does not lie on the medium, or Buffer is null.
**/
typedef EFI_STATUS(EFIAPI *EFI_DISK_WRITE)(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset,
                                           UINTN BufferSize, VOID *Buffer);

struct EFI_DISK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_DISK_READ ReadDisk;
  EFI_DISK_WRITE WriteDisk;
};

inline EFI_GUID gEfiDiskIoProtocolGuid = EFI_DISK_IO_PROTOCOL_GUID;
