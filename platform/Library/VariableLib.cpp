// Reading NVRAM variables into pool buffers through the runtime services.
#include "platform/Library/VariableLib.h"

#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

VOID *GetVariableAlloc(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size) {
  UINTN DataSize = 0;
  UINT32 Found = 0;
  VOID *Buffer = nullptr;
  EFI_STATUS Status;

  if (Size == nullptr) {
    return nullptr;
  }
  *Size = 0;
  if (Name == nullptr || VendorGuid == nullptr || gRT == nullptr) {
    return nullptr;
  }
  CHAR16 *VariableName = const_cast<CHAR16 *>(Name);
  EFI_GUID *Guid = const_cast<EFI_GUID *>(VendorGuid);

  // The first read always starts from an empty buffer: a stale size from the caller would make a
  // null buffer an invalid parameter.
  Status = gRT->GetVariable(VariableName, Guid, nullptr, &DataSize, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || DataSize == 0 || DataSize == ~static_cast<UINTN>(0)) {
    return nullptr;
  }
  UINTN Capacity = DataSize;
  Buffer = AllocateZeroPool(Capacity + 1);
  if (Buffer == nullptr) {
    return nullptr;
  }
  Status = gRT->GetVariable(VariableName, Guid, &Found, &DataSize, Buffer);
  if (EFI_ERROR(Status) || DataSize > Capacity) {
    FreePoolAndClear(&Buffer);
    return nullptr;
  }
  if (Attributes != nullptr) {
    *Attributes = Found;
  }
  *Size = DataSize;
  return Buffer;
}
