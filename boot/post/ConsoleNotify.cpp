// The console-arrival notifications from which the post screen and the post input phase start,
// and the logo-status service by which other drivers report that the boot logo is gone.
#include "boot/post/ConsoleNotify.h"

#include "boot/post/PostManager.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/PostMessages.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/ConsoleControl.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/GraphicsOutput.h"
#include "platform/Protocol/PointerDevice.h"
#include "platform/Protocol/SimpleTextIn.h"
#include "platform/Protocol/SimpleTextOut.h"

UINT32 gConsoleArrivalMask = 0;
UINT8 gPostInputStarted = 0;

namespace {

// The sink of the graphics-output entry: the interface the post screen draws on.
VOID **GraphicsOutputSink() { return reinterpret_cast<VOID **>(&gGraphicsOutput); }

CONSOLE_NOTIFY_ENTRY sConsoleNotifyTable[] = {
    {nullptr, nullptr, CONSOLE_ARRIVED_GRAPHICS_OUTPUT, &gEfiGraphicsOutputProtocolGuid, 1, nullptr, nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_ARRIVED_CONSOLE_CONTROL, &gEfiConsoleControlProtocolGuid, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_ARRIVED_TEXT_INPUT, &gEfiSimpleTextInProtocolGuid, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_ARRIVED_TEXT_OUTPUT, &gEfiSimpleTextOutProtocolGuid, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, CONSOLE_ARRIVED_POINTER, &gPointerDeviceProtocolGuid, 0, nullptr, nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr},
};

EFI_EVENT sGraphicsOutputEvent = nullptr;
VOID *sGraphicsOutputRegistration = nullptr;

BOOLEAN HasDevicePath(EFI_HANDLE Handle) {
  VOID *Path = nullptr;
  return !EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Path)) && Path != nullptr;
}

// Creates a notify-signal event, registers it for Guid and signals it once.
EFI_STATUS RegisterOne(EFI_GUID *Guid, EFI_EVENT_NOTIFY Notify, VOID *Context, EFI_EVENT *Event, VOID **Registration) {
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, Context, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
    return Status;
  }
  Status = gBS->RegisterProtocolNotify(Guid, *Event, Registration);
  if (EFI_ERROR(Status)) {
    (void)gBS->CloseEvent(*Event);
    *Event = nullptr;
    return Status;
  }
  (void)gBS->SignalEvent(*Event);  // Protocols installed already get their chance.
  return EFI_SUCCESS;
}

}  // namespace

CONSOLE_NOTIFY_ENTRY *ConsoleNotifyTable(VOID) { return sConsoleNotifyTable; }

VOID EFIAPI OnConsoleProtocolArrival(EFI_EVENT Event, VOID *Context) {
  auto *Entry = static_cast<CONSOLE_NOTIFY_ENTRY *>(Context);
  if (Entry == nullptr || Entry->Protocol == nullptr || gPostStatus > POST_STATUS_WAITING_FOR_KEYS) {
    return;  // Arrivals during setup or boot change nothing.
  }
  // The next handle of the registration that qualifies, one at a time.
  EFI_HANDLE Handle = nullptr;
  while (TRUE) {
    UINTN Size = sizeof(Handle);
    EFI_HANDLE Next = nullptr;
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, Entry->Registration, &Size, &Next)) || Next == nullptr) {
      return;
    }
    if (Entry->NeedsDevicePath != 0 && !HasDevicePath(Next)) {
      continue;
    }
    Handle = Next;
    break;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, Entry->Protocol, &Interface))) {
    return;
  }
  Entry->Handle = Handle;
  Entry->Interface = Interface;
  if (Entry->Sink != nullptr) {
    *Entry->Sink = Interface;
  }
  if ((gConsoleArrivalMask & Entry->MaskBit) != 0) {
    return;
  }
  if (Entry->MaskBit == CONSOLE_ARRIVED_TEXT_INPUT) {
    if (gST->ConIn == nullptr) {
      return;  // Counted once the system table has its console input.
    }
    // The console input is known by a handle from now on; a real input handle is kept.
    if (gST->ConsoleInHandle == nullptr && gST->ConsoleOutHandle != nullptr) {
      gST->ConsoleInHandle = gST->ConsoleOutHandle;
      gST->Hdr.CRC32 = 0;
      (void)gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
    }
  }
  gConsoleArrivalMask |= Entry->MaskBit;
  constexpr UINT32 kPostScreenConsoles =
      CONSOLE_ARRIVED_GRAPHICS_OUTPUT | CONSOLE_ARRIVED_CONSOLE_CONTROL | CONSOLE_ARRIVED_TEXT_OUTPUT;
  if ((gConsoleArrivalMask & kPostScreenConsoles) == kPostScreenConsoles) {
    if (gConsoleControl == nullptr) {
      InitPostScreen();
    }
    if (gST->ConIn != nullptr && gPostInputStarted == 0) {
      gPostInputStarted = 1;  // Before the phase: its prompt may see further arrivals.
      StartPostInputPhase();
    }
  }
}

VOID EFIAPI OnGraphicsOutputArrival(EFI_EVENT Event, VOID *Context) { LocateGraphicsOutput(); }

EFI_STATUS RegisterConsoleNotifications(VOID) {
  sConsoleNotifyTable[0].Sink = GraphicsOutputSink();
  EFI_STATUS Status = EFI_SUCCESS;
  for (CONSOLE_NOTIFY_ENTRY *Entry = sConsoleNotifyTable; Entry->Protocol != nullptr; Entry++) {
    Status = RegisterOne(Entry->Protocol, OnConsoleProtocolArrival, Entry, &Entry->Event, &Entry->Registration);
  }
  // Only the last registration's failure counts.
  Status = RegisterOne(&gEfiGraphicsOutputProtocolGuid, OnGraphicsOutputArrival, nullptr, &sGraphicsOutputEvent,
                       &sGraphicsOutputRegistration);
  return Status;
}

VOID ResetConsoleNotifyState(VOID) {
  for (CONSOLE_NOTIFY_ENTRY *Entry = sConsoleNotifyTable; Entry->Protocol != nullptr; Entry++) {
    if (Entry->Event != nullptr && gBS != nullptr) {
      (void)gBS->CloseEvent(Entry->Event);  // A core booted since refuses a stale event.
    }
    Entry->Handle = nullptr;
    Entry->Event = nullptr;
    Entry->Registration = nullptr;
    Entry->Interface = nullptr;
  }
  if (sGraphicsOutputEvent != nullptr && gBS != nullptr) {
    (void)gBS->CloseEvent(sGraphicsOutputEvent);
  }
  sGraphicsOutputEvent = nullptr;
  sGraphicsOutputRegistration = nullptr;
  gConsoleArrivalMask = 0;
  gPostInputStarted = 0;
}

//
// Logo status: the one function of the logo-status service that the engine's entry publishes.
//

EFI_STATUS EFIAPI MarkLogoNotDisplayed(VOID) {
  InvalidateBootLogoTable();
  return EFI_SUCCESS;
}
