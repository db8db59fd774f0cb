// Making and opening a child of a network service (UDP, TCP) that the update's clients share.
#pragma once

#include "platform/Protocol/ServiceBinding.h"

/**
  Finds the service binding (BindingGuid) on Device, makes a child with it and opens the child's
  protocol (ProtocolGuid) by driver for Agent. A child whose protocol does not open is destroyed
  again and *Child is cleared. Name ("Udp", "Tcp") names the service in the trace lines.
**/
EFI_STATUS OpenServiceChild(EFI_HANDLE Device, EFI_GUID *BindingGuid, EFI_GUID *ProtocolGuid, EFI_HANDLE Agent,
                            const CHAR8 *Name, EFI_SERVICE_BINDING_PROTOCOL **Binding, EFI_HANDLE *Child,
                            VOID **Interface);
