// MD5 (RFC 1321), for the CHAP-MD5 response of the PPP client. Not for anything that needs a
// strong hash.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define MD5_DIGEST_SIZE 16

struct MD5_CONTEXT {
  UINT32 State[4];
  UINT64 Length;  // Bytes hashed so far.
  UINT8 Block[64];
  UINTN Used;     // Bytes in Block.
};

VOID Md5Init(MD5_CONTEXT *Context);
VOID Md5Update(MD5_CONTEXT *Context, const VOID *Data, UINTN Size);
VOID Md5Final(MD5_CONTEXT *Context, UINT8 Digest[MD5_DIGEST_SIZE]);
