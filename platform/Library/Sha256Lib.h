// SHA-256 over a list of byte blocks: the one wrapper over nettle's SHA-256 that product code uses.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define SHA256_DIGEST_BYTES 32

/**
  Hashes Count blocks (Data[i] of Length[i] bytes) as one message into Digest (32 bytes). A null
  block of length 0 is allowed; a null block with a length is skipped.
**/
VOID Sha256HashBlocks(UINTN Count, const VOID *const *Data, const UINTN *Length, UINT8 Digest[SHA256_DIGEST_BYTES]);
