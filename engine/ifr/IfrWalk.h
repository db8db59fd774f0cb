// Bounded reading of IFR opcodes: the 2-byte header, fields at fixed offsets that are read only
// when the opcode is long enough to hold them, and scope walking.
//
// A FORMS package is outside data. ParseFormset checks the whole opcode stream of a package before
// it keeps any pointer into it (every length at least 2 and inside the package, every scope
// closed inside the package), so a forward walk that starts at an opcode of a checked package and
// stops at an END that closes the scope it started in never leaves the package. Every walker here
// also stops at an opcode of length 0 (the zero-filled tail of an extended opcode copy).
#pragma once

#include "platform/Library/MemoryLib.h"
#include "platform/Uefi/UefiBaseType.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// Largest number of nested scopes a walker follows.
#define IFR_MAX_SCOPE_DEPTH 0x10000

inline UINT8 IfrOpcode(const UINT8 *Op) { return Op[0]; }
inline UINT8 IfrLength(const UINT8 *Op) { return static_cast<UINT8>(Op[1] & 0x7F); }
inline BOOLEAN IfrHasScope(const UINT8 *Op) { return (Op[1] & 0x80) != 0; }

// Fields at a fixed offset; 0 when the opcode is too short to hold the field.
inline UINT8 IfrRead8(const UINT8 *Op, UINTN Offset) {
  return (Op != nullptr && Offset + 1 <= IfrLength(Op)) ? Op[Offset] : 0;
}
inline UINT16 IfrRead16(const UINT8 *Op, UINTN Offset) {
  UINT16 Value = 0;
  if (Op != nullptr && Offset + 2 <= IfrLength(Op)) {
    CopyMem(&Value, Op + Offset, 2);
  }
  return Value;
}
inline UINT32 IfrRead32(const UINT8 *Op, UINTN Offset) {
  UINT32 Value = 0;
  if (Op != nullptr && Offset + 4 <= IfrLength(Op)) {
    CopyMem(&Value, Op + Offset, 4);
  }
  return Value;
}
inline UINT64 IfrRead64(const UINT8 *Op, UINTN Offset) {
  UINT64 Value = 0;
  if (Op != nullptr && Offset + 8 <= IfrLength(Op)) {
    CopyMem(&Value, Op + Offset, 8);
  }
  return Value;
}
inline BOOLEAN IfrReadGuid(const UINT8 *Op, UINTN Offset, EFI_GUID *Guid) {
  if (Op == nullptr || Offset + sizeof(EFI_GUID) > IfrLength(Op)) {
    ZeroMem(Guid, sizeof(EFI_GUID));
    return FALSE;
  }
  CopyMem(Guid, Op + Offset, sizeof(EFI_GUID));
  return TRUE;
}

/** The opcode after Op; null when Op has length 0. **/
inline const UINT8 *IfrNext(const UINT8 *Op) { return IfrLength(Op) == 0 ? nullptr : Op + IfrLength(Op); }

/**
  The END that closes the scope Op opens (Op itself when it opens none); null when a zero-length
  opcode comes first.
**/
const UINT8 *IfrScopeEnd(const UINT8 *Op);

/** The opcode after Op and its whole scope (its closing END included); null as IfrScopeEnd. **/
const UINT8 *IfrSkipScope(const UINT8 *Op);

/**
  Checks the opcode stream of a FORMS package: the package header says type 2 and fits, every
  opcode length is at least 2 and lies inside the package, and the scope the first opcode opens
  closes inside it.

  @param Package  The package, its 4-byte header first.
  @param Size     Bytes available at Package.
  @param Offset   Optional; receives the byte offset (from the package start) of the first bad
                  opcode, or on success the end of the checked stream (the formset's closing END
                  included); opcodes behind it are never walked.

  @retval EFI_SUCCESS           The stream is sound.
  @retval EFI_UNSUPPORTED       Not a FORMS package.
  @retval EFI_VOLUME_CORRUPTED  A bad length, an opcode past the package, or an unclosed scope.
**/
[[nodiscard]] EFI_STATUS CheckFormsPackage(const UINT8 *Package, UINTN Size, UINTN *Offset);

/** The length of a package from its header (the low 24 bits, header included). **/
inline UINT32 IfrPackageLength(const UINT8 *Package) {
  return static_cast<UINT32>(Package[0]) | (static_cast<UINT32>(Package[1]) << 8) |
         (static_cast<UINT32>(Package[2]) << 16);
}
