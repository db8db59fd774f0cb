// The platform's hash service: its first function hashes a list of data blocks with an algorithm
// named by GUID. The functions take no interface argument.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define PLATFORM_HASH_PROTOCOL_GUID \
  {0x5F87BA17, 0x957D, 0x433D, {0x9E, 0x15, 0xC0, 0xE7, 0xC8, 0x79, 0x88, 0x99}}
#define EFI_HASH_ALGORITHM_SHA256_GUID \
  {0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}}

#define PLATFORM_HASH_SHA256_SIZE 32

/**
  Hashes Count blocks (Data[i] of Length[i] bytes) as one message.

  @retval EFI_SUCCESS            Digest holds the hash (32 bytes for SHA-256).
  @retval EFI_UNSUPPORTED        The algorithm is not offered.
  @retval EFI_INVALID_PARAMETER  A pointer is null, or a block is null with a non-zero length.
**/
typedef EFI_STATUS(EFIAPI *PLATFORM_HASH_DATA)(const EFI_GUID *Algorithm, UINTN Count, const UINT8 *const *Data,
                                               const UINTN *Length, UINT8 *Digest);

struct PLATFORM_HASH_PROTOCOL {
  PLATFORM_HASH_DATA HashData;
};

inline EFI_GUID gPlatformHashProtocolGuid = PLATFORM_HASH_PROTOCOL_GUID;
inline EFI_GUID gEfiHashAlgorithmSha256Guid = EFI_HASH_ALGORITHM_SHA256_GUID;
