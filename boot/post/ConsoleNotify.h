// The console-arrival notifications that start the post screen and the post input phase.
#pragma once

#include "platform/Protocol/LogoStatus.h"
#include "platform/Uefi/Uefi.h"

// Bits of gConsoleArrivalMask.
#define CONSOLE_ARRIVED_GRAPHICS_OUTPUT 0x01
#define CONSOLE_ARRIVED_CONSOLE_CONTROL 0x02
#define CONSOLE_ARRIVED_TEXT_INPUT 0x04
#define CONSOLE_ARRIVED_TEXT_OUTPUT 0x08
#define CONSOLE_ARRIVED_POINTER 0x10

// One watched console protocol; the table ends with an entry whose Protocol is null.
struct CONSOLE_NOTIFY_ENTRY {
  EFI_HANDLE Handle;        // The handle found last.
  EFI_EVENT Event;          // Its notification.
  UINT32 MaskBit;           // Its bit of gConsoleArrivalMask.
  EFI_GUID *Protocol;
  UINT64 NeedsDevicePath;   // Non-zero: only a handle that also carries a device path counts.
  VOID *Registration;       // Key of RegisterProtocolNotify.
  VOID *Interface;          // The interface found last.
  VOID **Sink;              // When set, receives the interface too.
};

// Which console protocols have arrived; whether the post input phase has started.
extern UINT32 gConsoleArrivalMask;
extern UINT8 gPostInputStarted;

/** The logo-status service's function: marks the boot-logo table as not displayed; EFI_SUCCESS. **/
EFI_STATUS EFIAPI MarkLogoNotDisplayed(VOID);

/** The watched protocols in order: graphics output, console control, text input, text output, pointer. **/
CONSOLE_NOTIFY_ENTRY *ConsoleNotifyTable(VOID);

VOID EFIAPI OnConsoleProtocolArrival(EFI_EVENT Event, VOID *Context);
VOID EFIAPI OnGraphicsOutputArrival(EFI_EVENT Event, VOID *Context);

VOID ResetConsoleNotifyState(VOID);
