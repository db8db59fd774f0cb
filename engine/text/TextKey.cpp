// The text-mode key read: one key of the key-code protocol within 50 ms, with the auto-repeat
// copies of that key queued behind it dropped.
#include "engine/text/TextModeState.h"
#include "engine/text/TextScreen.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/KeyCode.h"

static_assert(sizeof(KEY_RECORD) == sizeof(KEY_CODE_DATA), "the key record is the key-code protocol's");

namespace {

// The wait for a key, in 100 ns units: 50 ms.
constexpr UINT64 kKeyWait = 500000;

// A different key met while repeats were dropped: it is the next call's key.
BOOLEAN sPendingValid = FALSE;
KEY_CODE_DATA sPendingKey = {};

BOOLEAN IsStateOnly(const KEY_CODE_DATA &Key) {
  return (Key.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Key.Key.ScanCode == 0 &&
         Key.Key.UnicodeChar == 0;
}

BOOLEAN IsSameKey(const KEY_CODE_DATA &First, const KEY_CODE_DATA &Second) {
  return First.Key.ScanCode == Second.Key.ScanCode && First.Key.UnicodeChar == Second.Key.UnicodeChar &&
         First.KeyState.KeyShiftState == Second.KeyState.KeyShiftState;
}

// Reads and drops the repeats of Key queued behind it; a different key is kept for later.
VOID DropRepeats(KEY_CODE_PROTOCOL *Protocol, const KEY_CODE_DATA &Key) {
  for (;;) {
    KEY_CODE_DATA Scratch = {};
    if (EFI_ERROR(Protocol->ReadEfiKey(Protocol, &Scratch)) || IsStateOnly(Scratch)) {
      return;
    }
    if (!IsSameKey(Scratch, Key)) {
      sPendingKey = Scratch;
      sPendingValid = TRUE;
      return;
    }
  }
}

}  // namespace

EFI_STATUS ReadTextModeKey(KEY_RECORD *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gST == nullptr || gBS == nullptr) {
    return EFI_NOT_READY;
  }
  KEY_CODE_PROTOCOL *Protocol = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(gST->ConsoleInHandle, &gKeyCodeProtocolGuid,
                                          reinterpret_cast<VOID **>(&Protocol));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Protocol == nullptr) {
    return EFI_NOT_FOUND;
  }

  KEY_CODE_DATA Read = {};
  if (sPendingValid) {
    Read = sPendingKey;
    sPendingValid = FALSE;
    Status = EFI_SUCCESS;
  } else {
    EFI_EVENT Timer = nullptr;
    Status = gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Timer);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = gBS->SetTimer(Timer, TimerRelative, kKeyWait);
    if (EFI_ERROR(Status)) {
      (VOID) gBS->CloseEvent(Timer);  // Closing a private timer cannot fail in a way we could mend.
      return Status;
    }
    EFI_EVENT Events[2] = {Protocol->WaitForKeyEx, Timer};
    UINTN Index = 1;
    Status = gBS->WaitForEvent(2, Events, &Index);
    (VOID) gBS->CloseEvent(Timer);
    if (EFI_ERROR(Status) || Index == 1) {
      return EFI_NOT_READY;
    }
    Status = Protocol->ReadEfiKey(Protocol, &Read);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(Key, &Read, sizeof(KEY_RECORD));
  if (IsStateOnly(Read)) {
    return EFI_NOT_READY;
  }
  DropRepeats(Protocol, Read);
  return EFI_SUCCESS;
}

VOID ResetTextKeyState(VOID) {
  sPendingValid = FALSE;
  SetMem(&sPendingKey, sizeof(sPendingKey), 0);
}
