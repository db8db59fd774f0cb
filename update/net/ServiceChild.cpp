/*
 * Gets a device's service binding, has it create a child handle and opens one protocol on that
 * child; on success the caller keeps Binding, which it needs to destroy the child later.
 */
#include "update/net/ServiceChild.h"

#include "platform/Library/DebugTrace.h"
#include "platform/Library/UefiLib.h"

EFI_STATUS OpenServiceChild(EFI_HANDLE Device, EFI_GUID *BindingGuid, EFI_GUID *ProtocolGuid, EFI_HANDLE Agent,
                            const CHAR8 *Name, EFI_SERVICE_BINDING_PROTOCOL **Binding, EFI_HANDLE *Child,
                            VOID **Interface) {
  EFI_STATUS Status = gBS->HandleProtocol(Device, BindingGuid, reinterpret_cast<VOID **>(Binding));
  if (EFI_ERROR(Status)) {
    DebugTrace("Locate %a4 Binding Protocol Fail\n", Name);
    return Status;
  }
  *Child = nullptr;
  // CreateChild makes a new handle because *Child is null; otherwise it would add the protocol to
  // the given handle.
  Status = (*Binding)->CreateChild(*Binding, Child);
  if (EFI_ERROR(Status)) {
    DebugTrace("Create %a Instance Fail\n", Name);
    return Status;
  }
  Status = gBS->OpenProtocol(*Child, ProtocolGuid, Interface, Agent, *Child, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    DebugTrace("Open %a Protocol Fail Status = %r\n", Name, Status);
    (void)(*Binding)->DestroyChild(*Binding, *Child);
    *Child = nullptr;
  }
  return Status;
}
