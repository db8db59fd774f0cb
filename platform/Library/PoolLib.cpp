// Pool memory helpers over the boot services.
#include "platform/Library/PoolLib.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/UefiLib.h"

// The null test on gBS lets callers run before the boot services table is set and see an ordinary
// allocation failure.
VOID *AllocatePool(UINTN Size) {
  VOID *Buffer = nullptr;
  if (gBS == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = AllocatePool(Size);
  if (Buffer != nullptr) {
    ZeroMem(Buffer, Size);
  }
  return Buffer;
}

VOID *AllocateCopyPool(UINTN Size, const VOID *Buffer) {
  VOID *Copy = AllocatePool(Size);
  // With Size 0 the source is not read, so Buffer may then be null.
  if (Copy != nullptr && Size != 0) {
    CopyMem(Copy, Buffer, Size);
  }
  return Copy;
}

VOID *ReallocateZeroPool(VOID *OldBlock, UINTN OldSize, UINTN NewSize) {
  // The new block is obtained before the old one is touched, which is what keeps the old data
  // intact on failure. Shrinking from 8 to 4 bytes copies 4; growing from 4 to 8 leaves the last 4
  // zero.
  VOID *NewBlock = AllocateZeroPool(NewSize);
  if (NewBlock == nullptr) {
    return nullptr;
  }
  if (OldBlock != nullptr) {
    CopyMem(NewBlock, OldBlock, MIN(OldSize, NewSize));
    FreePool(OldBlock);
  }
  return NewBlock;
}

VOID FreePool(VOID *Buffer) {
  if (Buffer == nullptr || gBS == nullptr) {
    return;
  }
  (void)gBS->FreePool(Buffer);  // The only failure is a block that is not ours: nothing to undo.
}

VOID FreePoolAndClearRaw(VOID **Address) {
  if (Address == nullptr || *Address == nullptr) {
    return;
  }
  FreePool(*Address);
  *Address = nullptr;
}
