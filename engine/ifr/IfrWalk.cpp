// Bounded walking of IFR opcode streams.
#include "engine/ifr/IfrWalk.h"

// CheckFormsPackage knows the byte count and tests each header before stepping over it, while
// IfrScopeEnd and IfrSkipScope get only a pointer. Those two therefore need a stream that passed
// the check, or one ended by a zero length. Both walks count nesting, up at a scope bit and down
// at an END.
const UINT8 *IfrScopeEnd(const UINT8 *Op) {
  if (Op == nullptr || IfrLength(Op) == 0) {
    return nullptr;
  }
  if (!IfrHasScope(Op)) {
    return Op;
  }
  // Op's own scope counts as 1: for Op, a nested opener, END, END, Depth runs 1, 2, 1, 0.
  UINTN Depth = 1;
  const UINT8 *Cursor = Op + IfrLength(Op);
  while (IfrLength(Cursor) != 0) {
    if (IfrOpcode(Cursor) == EFI_IFR_END_OP) {
      if (--Depth == 0) {
        return Cursor;
      }
    } else if (IfrHasScope(Cursor)) {
      if (++Depth > IFR_MAX_SCOPE_DEPTH) {
        return nullptr;
      }
    }
    Cursor += IfrLength(Cursor);
  }
  return nullptr;
}

const UINT8 *IfrSkipScope(const UINT8 *Op) {
  const UINT8 *End = IfrScopeEnd(Op);
  return End == nullptr ? nullptr : End + IfrLength(End);
}

EFI_STATUS CheckFormsPackage(const UINT8 *Package, UINTN Size, UINTN *Offset) {
  if (Offset != nullptr) {
    *Offset = 0;
  }
  if (Package == nullptr || Size < sizeof(EFI_HII_PACKAGE_HEADER) || Package[3] != EFI_HII_PACKAGE_FORMS) {
    return EFI_UNSUPPORTED;
  }
  UINTN Length = IfrPackageLength(Package);
  if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > Size) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN Position = sizeof(EFI_HII_PACKAGE_HEADER);
  UINTN Depth = 0;
  while (Position < Length) {
    // The first test keeps the length byte readable: with Length 10 and Position 9, Package[10] is
    // never read. The minimum of 2 also makes every step advance.
    if (Length - Position < 2 || (Package[Position + 1] & 0x7F) < 2 ||
        (Package[Position + 1] & 0x7F) > Length - Position) {
      if (Offset != nullptr) {
        *Offset = Position;
      }
      return EFI_VOLUME_CORRUPTED;
    }
    const UINT8 *Op = Package + Position;
    if (IfrOpcode(Op) == EFI_IFR_END_OP) {
      if (Depth == 0) {
        if (Offset != nullptr) {
          *Offset = Position;
        }
        return EFI_VOLUME_CORRUPTED;
      }
      Depth--;
    } else if (IfrHasScope(Op)) {
      Depth++;
    }
    Position += IfrLength(Op);
    // A first opcode without a scope also leaves Depth at 0 and ends the check here.
    if (Depth == 0) {
      // The first opcode's scope (the formset) is closed: what follows is not walked.
      if (Offset != nullptr) {
        *Offset = Position;
      }
      return EFI_SUCCESS;
    }
  }
  // If a scope is still open, this is the package's end, not a bad opcode's position.
  if (Offset != nullptr) {
    *Offset = Position;
  }
  return Depth == 0 ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;  // An empty stream ends at its start.
}
