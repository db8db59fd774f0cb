// The loops' input polls: one key per turn to the key listeners, and the pointer device's report
// to the pointer listeners.
#include "engine/Hooks.h"
#include "gui/app/Application.h"
#include "gui/window/Desktop.h"
#include "gui/window/Window.h"
#include "platform/Library/MemoryLib.h"

namespace {

// A key-code record that only reports a change of the lock keys is no key.
BOOLEAN IsKeyStateOnly(const KEY_CODE_DATA &Data) {
  // For example, a lock key pressed alone has the exposed bit set with ScanCode 0 and UnicodeChar
  // 0.
  return (Data.KeyState.KeyToggleState & EFI_KEY_STATE_EXPOSED) != 0 && Data.Key.ScanCode == 0 &&
         Data.Key.UnicodeChar == 0;
}

EFI_STATUS ReadKeyCode(KEY_CODE_PROTOCOL *Protocol, KEY_CODE_DATA *Data) {
  EFI_STATUS Status = Protocol->ReadEfiKey(Protocol, Data);
  // Reported as if no key were waiting, so such a record reaches no listener; it also ends the
  // discard loop in PollKeyboard.
  if (!EFI_ERROR(Status) && IsKeyStateOnly(*Data)) {
    return EFI_NOT_READY;
  }
  return Status;
}

template <typename Call>
VOID ForEachPointerListener(CApplication *Application, Call &&Function) {
  for (CPointerListener *Listener : Application->PointerListeners) {
    if (Listener != nullptr) {
      Function(Listener);
    }
  }
}

}  // namespace

VOID PollKeyboard(CApplication *Application) {
  if (Application->KeyCode != nullptr) {
    KEY_CODE_DATA Data = {};
    if (EFI_ERROR(ReadKeyCode(Application->KeyCode, &Data))) {
      return;
    }
    // Only the first sizeof(KEY_RECORD) bytes are taken, so KEY_RECORD must match the start of
    // KEY_CODE_DATA.
    CopyMem(&Application->KeyRecord, &Data, sizeof(KEY_RECORD));
    // At most one key a turn: a backlog of repeated keys is dropped.
    KEY_CODE_DATA Discard = {};
    // With five repeats waiting, the first is kept for dispatch and the other four are read and
    // thrown away.
    while (!EFI_ERROR(ReadKeyCode(Application->KeyCode, &Discard))) {
    }
  } else if (Application->TextInputEx != nullptr) {
    // Nothing is discarded on this path: one key is read and later ones are left for the following
    // turns.
    if (EFI_ERROR(Application->TextInputEx->ReadKeyStrokeEx(Application->TextInputEx, &Application->ReadBuffer))) {
      return;
    }
    CopyMem(&Application->KeyRecord, &Application->ReadBuffer, sizeof(Application->ReadBuffer));
  } else {
    return;
  }
  DispatchKey(Application);
}

VOID DispatchKey(CApplication *Application) {
  // The hook gets a copy, so what it writes there does not reach KeyRecord. The key is mapped once
  // and every listener receives the same action.
  KEY_RECORD Key = Application->KeyRecord;
  KEY_ACTION Action = RunMapKeyHook(&Key);
  for (CKeyListener *Listener : Application->KeyListeners) {
    if (Listener != nullptr) {
      Listener->OnKeyAction(Action);
    }
  }
}

VOID PollPointer(CApplication *Application) {
  GUI_POINTER_DEVICE *Device = Application->PointerDevice;
  if (Device == nullptr || Device->Poll == nullptr) {
    return;
  }
  GUI_POINTER_REPORT &Report = Application->PointerReport;
  // Without a new report the position and the held flags stay as the last report left them.
  if (EFI_ERROR(Device->Poll(Device, &Report))) {
    return;
  }
  // A wheel step is sent as an arrow key, up winning if both are set. The early return leaves the
  // position, the buttons and the cursor window untouched by this report.
  if (Report.WheelUp || Report.WheelDown) {
    Application->KeyRecord.ScanCode = Report.WheelUp ? SCAN_UP : SCAN_DOWN;
    Application->KeyRecord.UnicodeChar = 0;
    DispatchKey(Application);
    return;
  }
  // Copied because a listener may run a modal loop, whose own poll overwrites the shared report;
  // every listener still gets the coordinates of this one.
  INT32 X = Report.X;
  INT32 Y = Report.Y;
  Application->PointerX = X;
  Application->PointerY = Y;
  // One button counts as held at a time, in the order primary, secondary, third: with primary and
  // secondary both down, secondary is treated as up.
  if (Report.PrimaryHeld) {
    // Read once before the calls, so that all listeners see the same press or move even if one of
    // them polls again and changes the flag.
    BOOLEAN WasHeld = Application->PrimaryHeld != 0;
    ForEachPointerListener(Application, [&](CPointerListener *Listener) {
      if (WasHeld) {
        Listener->OnPointerMove(X, Y, 0);
      } else {
        Listener->OnPrimaryPress(X, Y, 0);
      }
    });
    // On a direct change of button the new press comes first: secondary held, then primary
    // reported, gives OnPrimaryPress followed by OnSecondaryRelease.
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
    // Unlike the other two buttons, this call is repeated for each report while the button is
    // held, and no move is sent.
    ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnThirdButton(X, Y, 0); });
    if (Application->SecondaryHeld) {
      ForEachPointerListener(Application, [&](CPointerListener *Listener) { Listener->OnSecondaryRelease(X, Y, 0); });
    }
    Application->ThirdHeld = 1;
    Application->PrimaryHeld = 0;
    Application->SecondaryHeld = 0;
  } else {
    // Releases go out before the move, both at the new position: primary held at (10, 10), then
    // nothing held at (12, 10), gives OnPrimaryRelease(12, 10) and then OnPointerMove(12, 10).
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
  // The cursor window follows the pointer only after the listeners have run.
  CDesktop *Desktop = GetDesktop();
  if (Desktop != nullptr && Desktop->CursorWindow != nullptr) {
    Desktop->CursorWindow->SetX(X);
    Desktop->CursorWindow->SetY(Y);
  }
}
