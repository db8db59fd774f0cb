// Reading NVRAM variables into pool buffers.
#pragma once

#include "platform/Uefi/Uefi.h"

/**
  Reads a variable into a new zeroed pool buffer one byte longer than the data, so that text
  data is always terminated.

  The size is asked for first with an empty buffer; anything but EFI_BUFFER_TOO_SMALL (a missing
  variable, a variable of size 0, a device error) gives null. A variable that changed size
  between the two reads also gives null.

  @param Name        The variable's name.
  @param VendorGuid  The variable's vendor GUID.
  @param Attributes  Receives the attributes on success; may be null.
  @param Size        Receives the data size (without the extra byte) on success and 0 otherwise;
                     its value on entry is not used.

  @return The buffer, which the caller frees, or null.
**/
VOID *GetVariableAlloc(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *Size);
