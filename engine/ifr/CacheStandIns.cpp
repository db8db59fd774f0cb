// Stand-ins for the variable cache and config-routing access that engine/cache builds: delete
// this file when that lands (its VariableCache.cpp and ConfigAccess.cpp define these functions
// with the same declarations) and let ResetCacheStandInState go with it.
#include "engine/ifr/IfrSeams.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Values live in one zero-filled buffer per variable index that grows to the bytes written.
struct STAND_IN_VALUE {
  UINT8 *Bytes;
  UINTN Size;
};
STAND_IN_VALUE *mValues = nullptr;
UINTN mValueCount = 0;

}  // namespace

EFI_STATUS GetValueFromVariableCache(UINT32 Index, UINTN Offset, UINTN Width, VOID *Out, UINT8 UseDefaults) {
  (VOID)UseDefaults;
  if (Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ZeroMem(Out, Width);
  if (Index >= mValueCount || mValues[Index].Bytes == nullptr) {
    return EFI_SUCCESS;
  }
  for (UINTN Byte = 0; Byte < Width; Byte++) {
    UINTN At = Offset + Byte;
    if (At < mValues[Index].Size) {
      static_cast<UINT8 *>(Out)[Byte] = mValues[Index].Bytes[At];
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetValueInVariableCache(UINT32 Index, UINTN Offset, UINTN Width, const VOID *Value) {
  if (Value == nullptr || Index > 0xFFFF || Offset > 0x10000 || Width > 0x10000) {
    return EFI_INVALID_PARAMETER;
  }
  if (Index >= mValueCount) {
    auto *Grown = static_cast<STAND_IN_VALUE *>(ReallocateZeroPool(mValues, mValueCount * sizeof(STAND_IN_VALUE),
                                                                  (Index + 1) * sizeof(STAND_IN_VALUE)));
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    mValues = Grown;
    mValueCount = Index + 1;
  }
  STAND_IN_VALUE *Entry = &mValues[Index];
  UINTN Needed = Offset + Width;
  if (Needed > Entry->Size) {
    auto *Bytes = static_cast<UINT8 *>(ReallocateZeroPool(Entry->Bytes, Entry->Size, Needed));
    if (Bytes == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Entry->Bytes = Bytes;
    Entry->Size = Needed;
  }
  CopyMem(Entry->Bytes + Offset, Value, Width);
  return EFI_SUCCESS;
}

BOOLEAN IsPlainNvramVariable(UINT32 Index, const VARIABLE_INFO *Variable) {
  if (Variable != nullptr && (Variable->VariableFlags & VARIABLE_FLAG_EFI_VARSTORE) != 0) {
    return TRUE;
  }
  return (Index >= 1 && Index <= 15) || (Index >= 22 && Index <= 25) || (Index >= 47 && Index <= 54);
}

VOID ResetCacheStandInState(VOID) {
  for (UINTN Index = 0; Index < mValueCount; Index++) {
    if (mValues[Index].Bytes != nullptr) {
      FreePool(mValues[Index].Bytes);
    }
  }
  FreePoolAndClear(&mValues);
  mValueCount = 0;
}
