// The loops' input polls: the keys of the turn to the key listeners through HOOK_MAP_KEY, the
// pointer device's report to the pointer listeners, and the fan-out operations over both lists.
#include "engine/Hooks.h"
#include "gui/app/Application.h"
#include "gui/input/FocusGroup.h"
#include "gui/input/InputDispatch.h"
#include "gui/input/PointerTracker.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "platform/Library/MemoryLib.h"

namespace {

// A key-code record that only reports a change of the lock keys is no key.
BOOLEAN IsKeyStateOnly(const KEY_CODE_DATA &Data) {
  return (Data.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Data.Key.ScanCode == 0 &&
         Data.Key.UnicodeChar == 0;
}

BOOLEAN IsKeyStateOnly(const EFI_KEY_DATA &Data) {
  return (Data.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Data.Key.ScanCode == 0 &&
         Data.Key.UnicodeChar == 0;
}

// Reads the next real key of the key-code protocol into the key record, skipping state-only
// records; Reads counts the records taken. A read error is no key.
BOOLEAN ReadKeyCode(CApplication *Application, INT32 *Reads) {
  KEY_CODE_PROTOCOL *Protocol = Application->KeyCode;
  while (*Reads < GUI_KEY_READS_PER_TURN) {
    KEY_CODE_DATA Data = {};
    (*Reads)++;
    if (Protocol->ReadEfiKey == nullptr || EFI_ERROR(Protocol->ReadEfiKey(Protocol, &Data))) {
      return FALSE;
    }
    if (!IsKeyStateOnly(Data)) {
      CopyMem(&Application->KeyRecord, &Data, sizeof(KEY_RECORD));
      return TRUE;
    }
  }
  return FALSE;
}

// The same over the extended simple text input: its 12-byte record fills the key record's start.
BOOLEAN ReadKeyStroke(CApplication *Application, INT32 *Reads) {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Protocol = Application->TextInputEx;
  while (*Reads < GUI_KEY_READS_PER_TURN) {
    (*Reads)++;
    if (Protocol->ReadKeyStrokeEx == nullptr ||
        EFI_ERROR(Protocol->ReadKeyStrokeEx(Protocol, &Application->ReadBuffer))) {
      return FALSE;
    }
    if (!IsKeyStateOnly(Application->ReadBuffer)) {
      CopyMem(&Application->KeyRecord, &Application->ReadBuffer, sizeof(Application->ReadBuffer));
      return TRUE;
    }
  }
  return FALSE;
}

template <typename Call>
VOID ForEachPointerListener(CApplication *Application, Call &&Function) {
  for (INT32 Slot = 0; Slot < GUI_POINTER_LISTENER_COUNT; Slot++) {
    // Read the slot at each step: a listener may leave the list (a drag ending) while it runs.
    CPointerListener *Listener = Application->PointerListeners[Slot];
    if (Listener != nullptr) {
      Function(Listener);
    }
  }
}

template <typename Call>
VOID ForEachKeyListener(CApplication *Application, Call &&Function) {
  for (INT32 Slot = 0; Slot < GUI_KEY_LISTENER_COUNT; Slot++) {
    CKeyListener *Listener = Application->KeyListeners[Slot];
    if (Listener != nullptr) {
      Function(Listener);
    }
  }
}

}  // namespace

VOID PollKeyboard(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  // Keys that arrived since the last turn are all handled, up to a bound; the rest stay queued
  // in the device for the next turn, so that nothing typed is lost.
  INT32 Reads = 0;
  UINT8 ModalExitBefore = Application->ModalExitFlag;
  for (INT32 Dispatched = 0; Dispatched < GUI_KEYS_PER_TURN; Dispatched++) {
    BOOLEAN Read = FALSE;
    if (Application->KeyCode != nullptr) {
      Read = ReadKeyCode(Application, &Reads);
    } else if (Application->TextInputEx != nullptr) {
      Read = ReadKeyStroke(Application, &Reads);
    }
    if (!Read) {
      return;
    }
    DispatchKey(Application);
    // A key that ends the session or closes the running dialog leaves the keys after it to the
    // loop that comes next.
    if (Application->MainExitFlag || (!ModalExitBefore && Application->ModalExitFlag)) {
      return;
    }
  }
}

VOID DispatchKey(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  KEY_RECORD Key = Application->KeyRecord;
  KEY_ACTION Action = RunMapKeyHook(&Key);
  ForEachKeyListener(Application, [&](CKeyListener *Listener) { Listener->OnKeyAction(Action); });
}

VOID PollPointer(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  GUI_POINTER_DEVICE *Device = Application->PointerDevice;
  if (Device == nullptr || Device->Poll == nullptr) {
    return;
  }
  GUI_POINTER_REPORT &Report = Application->PointerReport;
  if (EFI_ERROR(Device->Poll(Device, &Report))) {
    return;
  }
  // A wheel notch is an Up or Down key; the report's position and buttons are not used.
  if (Report.WheelUp || Report.WheelDown) {
    Application->KeyRecord.ScanCode = Report.WheelUp ? SCAN_UP : SCAN_DOWN;
    Application->KeyRecord.UnicodeChar = 0;
    DispatchKey(Application);
    return;
  }
  INT32 X = Report.X;
  INT32 Y = Report.Y;
  Application->PointerX = X;
  Application->PointerY = Y;
  if (Report.PrimaryHeld) {
    BOOLEAN WasHeld = Application->PrimaryHeld != 0;
    ForEachPointerListener(Application, [&](CPointerListener *Listener) {
      if (WasHeld) {
        Listener->OnPointerMove(X, Y, 0);
      } else {
        Listener->OnPrimaryPress(X, Y, 0);
      }
    });
    if (Application->SecondaryHeld) {
      ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnSecondaryRelease(X, Y, 0); });
    }
    Application->PrimaryHeld = 1;
    Application->SecondaryHeld = 0;
    Application->ThirdHeld = 0;
  } else if (Report.SecondaryHeld) {
    BOOLEAN WasHeld = Application->SecondaryHeld != 0;
    ForEachPointerListener(Application, [&](CPointerListener *Listener) {
      if (WasHeld) {
        Listener->OnPointerMove(X, Y, 0);
      } else {
        Listener->OnSecondaryPress(X, Y, 0);
      }
    });
    if (Application->PrimaryHeld) {
      ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnPrimaryRelease(X, Y, 0); });
    }
    Application->SecondaryHeld = 1;
    Application->PrimaryHeld = 0;
    Application->ThirdHeld = 0;
  } else if (Report.ThirdHeld) {
    ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnThirdButton(X, Y, 0); });
    if (Application->SecondaryHeld) {
      ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnSecondaryRelease(X, Y, 0); });
    }
    Application->ThirdHeld = 1;
    Application->PrimaryHeld = 0;
    Application->SecondaryHeld = 0;
  } else {
    if (Application->PrimaryHeld) {
      ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnPrimaryRelease(X, Y, 0); });
    }
    if (Application->SecondaryHeld) {
      ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnSecondaryRelease(X, Y, 0); });
    }
    Application->PrimaryHeld = 0;
    Application->SecondaryHeld = 0;
    Application->ThirdHeld = 0;
    ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnPointerMove(X, Y, 0); });
  }
  CDesktop *Desktop = GetDesktop();
  if (Desktop != nullptr && Desktop->CursorWindow != nullptr) {
    Desktop->CursorWindow->SetX(X);
    Desktop->CursorWindow->SetY(Y);
  }
}

INT32 RegisterKeyListener(CApplication *Application, CKeyListener *Listener) {
  if (Application == nullptr || Listener == nullptr) {
    return -1;
  }
  for (INT32 Slot = 0; Slot < GUI_KEY_LISTENER_COUNT; Slot++) {
    if (Application->KeyListeners[Slot] == nullptr) {
      Application->KeyListeners[Slot] = Listener;
      return Slot;
    }
  }
  return -1;
}

INT32 RegisterPointerListener(CApplication *Application, CPointerListener *Listener) {
  if (Application == nullptr || Listener == nullptr) {
    return -1;
  }
  for (INT32 Slot = 0; Slot < GUI_POINTER_LISTENER_COUNT; Slot++) {
    if (Application->PointerListeners[Slot] == nullptr) {
      Application->PointerListeners[Slot] = Listener;
      return Slot;
    }
  }
  return -1;
}

VOID UnregisterKeyListener(CApplication *Application, INT32 Slot, CKeyListener *Listener) {
  if (Application != nullptr && Slot >= 0 && Slot < GUI_KEY_LISTENER_COUNT &&
      Application->KeyListeners[Slot] == Listener) {
    Application->KeyListeners[Slot] = nullptr;
  }
}

VOID UnregisterPointerListener(CApplication *Application, INT32 Slot, CPointerListener *Listener) {
  if (Application != nullptr && Slot >= 0 && Slot < GUI_POINTER_LISTENER_COUNT &&
      Application->PointerListeners[Slot] == Listener) {
    Application->PointerListeners[Slot] = nullptr;
  }
}

VOID RegisterFocusable(CApplication *Application, CWindow *Window, BOOLEAN Enabled) {
  if (Application == nullptr) {
    return;
  }
  ForEachKeyListener(Application, [&](CKeyListener *Listener) { Listener->AddFocusable(Window, Enabled); });
}

VOID FocusFirst(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  ForEachKeyListener(Application, [&](CKeyListener *Listener) { Listener->FocusFirst(); });
}

VOID ClearFocus(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  ForEachKeyListener(Application, [&](CKeyListener *Listener) { Listener->ClearFocus(); });
}

VOID SetFocus(CApplication *Application, CWindow *Window) {
  if (Application == nullptr) {
    return;
  }
  ForEachKeyListener(Application, [&](CKeyListener *Listener) { Listener->SetFocus(Window); });
}

VOID ResetPointerListeners(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->ResetPointer(); });
}

VOID ReleasePointerCapture(CApplication *Application) {
  if (Application == nullptr) {
    return;
  }
  CPointerTracker *Tracker = PeekPointerTracker();
  // The release at (0, 0) lies more than the click tolerance from (100, 100): no click.
  INT32 SavedX = Tracker != nullptr ? Tracker->PressX : -1;
  INT32 SavedY = Tracker != nullptr ? Tracker->PressY : -1;
  if (Tracker != nullptr) {
    Tracker->PressX = 100;
    Tracker->PressY = 100;
  }
  if (Application->PointerListeners[0] != nullptr) {
    Application->PointerListeners[0]->OnPrimaryRelease(0, 0, 0);
  }
  for (INT32 Slot = 1; Slot < GUI_POINTER_LISTENER_COUNT; Slot++) {
    CPointerListener *Listener = Application->PointerListeners[Slot];
    if (Listener == nullptr) {
      continue;
    }
    if (Tracker != nullptr) {
      Tracker->PressX = 100;
      Tracker->PressY = 100;
    }
    Listener->OnPrimaryRelease(0, 0, 0);
    UnregisterPointerListener(Application, Slot, Listener);
  }
  if (Tracker != nullptr) {
    Tracker->PressX = SavedX;
    Tracker->PressY = SavedY;
  }
}
