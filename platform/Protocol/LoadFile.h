// The load file protocol: a device that hands out a whole file (a network boot image, a
// firmware object) into a caller's buffer.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/UefiBaseType.h"

#define EFI_LOAD_FILE_PROTOCOL_GUID \
  {0x56EC3091, 0x954C, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}}

struct EFI_LOAD_FILE_PROTOCOL;

/**
  Loads the file that FilePath names into Buffer.

  @param BootPolicy  TRUE when the request comes from the boot manager's boot policy.
  @param BufferSize  In: bytes of Buffer. Out: bytes of the file.
  @param Buffer      The destination, or null to ask for the size.

  @retval EFI_SUCCESS           The file was loaded.
  @retval EFI_BUFFER_TOO_SMALL  BufferSize holds the size needed.
  @retval EFI_NOT_FOUND         The file was not found.
  @retval EFI_NO_MEDIA          There is no medium.
  @retval EFI_DEVICE_ERROR      The device reported an error.
  @retval EFI_UNSUPPORTED       BootPolicy is TRUE and the device cannot boot.
  @retval EFI_INVALID_PARAMETER FilePath is not a valid device path, or BufferSize is null.
  @retval EFI_ABORTED           The load was cancelled.
**/
typedef EFI_STATUS(EFIAPI *EFI_LOAD_FILE)(EFI_LOAD_FILE_PROTOCOL *This,
                                          EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN BootPolicy,
                                          UINTN *BufferSize, VOID *Buffer);

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};

inline EFI_GUID gEfiLoadFileProtocolGuid = EFI_LOAD_FILE_PROTOCOL_GUID;
