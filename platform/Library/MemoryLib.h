// Memory helpers of the UEFI base library, over the compiler's built-ins so that the same code
// serves a freestanding build.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

inline VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length == 0 || Destination == Source) {
    return Destination;
  }
  return __builtin_memmove(Destination, Source, Length);
}

inline VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Length == 0) {
    return Buffer;
  }
  return __builtin_memset(Buffer, Value, Length);
}

inline VOID *ZeroMem(VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0); }

inline INTN CompareMem(const VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(DestinationBuffer);
  const UINT8 *B = static_cast<const UINT8 *>(SourceBuffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return static_cast<INTN>(A[Index]) - static_cast<INTN>(B[Index]);
    }
  }
  return 0;
}

// Clears a secret so that the compiler cannot drop the stores as dead.
inline VOID SecureZeroMem(VOID *Buffer, UINTN Length) {
  volatile UINT8 *Bytes = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = 0;
  }
}

inline VOID CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source) {
  CopyMem(Destination, Source, sizeof(EFI_GUID));
}

inline BOOLEAN IsZeroGuid(const EFI_GUID *Guid) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Guid);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Bytes[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}
