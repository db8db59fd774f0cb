// The GUI application: the one object that holds the input devices, the key and pointer
// listeners, the timer owners and the deferred actions, and the main and modal loops that poll
// them turn by turn on the caller's thread.
#pragma once

#include "engine/Keys.h"
#include "platform/Protocol/KeyCode.h"
#include "platform/Protocol/PointerDevice.h"
#include "platform/Protocol/SimplePointer.h"
#include "platform/Protocol/SimpleTextInEx.h"
#include "platform/Uefi/Uefi.h"

class CWindow;

#define GUI_KEY_LISTENER_COUNT 5
#define GUI_POINTER_LISTENER_COUNT 5
#define GUI_TIMER_OWNER_COUNT 20
#define GUI_DEFERRED_ACTION_COUNT 10

// Deferred-action codes and the application's due flag of each.
#define DEFERRED_ACTION_PAINT 1    // Paint pass over the window tree (the desktop, argument 0).
#define DEFERRED_ACTION_COMPOSE 2  // Composition of the dirty rectangles (the desktop, argument 1).
#define DEFERRED_ACTION_ANIMATE 3  // Tick of the running animations (the animation manager).

#pragma pack(push, 1)
// One report of the platform's pointer device, in screen pixels.
struct GUI_POINTER_REPORT {
  INT32 X;
  INT32 Y;
  UINT8 PrimaryHeld;
  UINT8 SecondaryHeld;
  UINT8 ThirdHeld;
  UINT8 WheelUp;
  UINT8 WheelDown;
};
static_assert(sizeof(GUI_POINTER_REPORT) == 13);
#pragma pack(pop)

struct GUI_POINTER_DEVICE;

/**
  Polls the pointer device once.

  @retval EFI_SUCCESS  Report holds a new report.
  @return A negative status when there is no new report.
**/
typedef EFI_STATUS(EFIAPI *GUI_POINTER_DEVICE_POLL)(GUI_POINTER_DEVICE *Device, GUI_POINTER_REPORT *Report);

// The pointer-device record that the session code builds: its poll, then the platform's
// pointer-device protocol (null when the platform has none), then whatever the session keeps.
struct GUI_POINTER_DEVICE {
  GUI_POINTER_DEVICE_POLL Poll;
  POINTER_DEVICE_PROTOCOL *Protocol;
};

// An object that receives every key action (the focus group is the one that matters).
class CKeyListener {
 public:
  virtual VOID OnKeyAction(KEY_ACTION Action) {}
  virtual VOID Reserved() {}
  virtual VOID AddFocusable(CWindow *Window, BOOLEAN Enabled) {}
  virtual VOID FocusFirst() {}
  virtual VOID MoveFocusBlock(CWindow **Windows, INT32 Count) {}
  virtual VOID InsertFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) {}
  virtual VOID RemoveFocusables(CWindow *Anchor, CWindow **Windows, INT32 Count) {}
  virtual VOID ClearFocus() {}
  virtual VOID EnsureFocus() {}
  virtual VOID SetFocus(CWindow *Window) {}
  virtual VOID Blur(CWindow *Window) {}
  virtual BOOLEAN QueryFocus(INT32 Kind, CWindow **Window) { return FALSE; }

 protected:
  ~CKeyListener() = default;
};

// An object that receives pointer moves and button changes, in screen pixels.
class CPointerListener {
 public:
  virtual VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnPrimaryPress(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnPrimaryRelease(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnSecondaryPress(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnSecondaryRelease(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnButton7(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnButton8(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID OnButton9(INT32 X, INT32 Y, UINT32 Buttons) {}
  virtual VOID ResetPointer() {}

 protected:
  ~CPointerListener() = default;
};

// An object that the loop ticks at a fixed interval (the timer manager is the only one).
class CTimerOwner {
 public:
  virtual VOID TickTimers() = 0;

 protected:
  ~CTimerOwner() = default;
};

// An object whose OnAction runs when a deferred-action code it registered for is due.
class CDeferredActionHandler {
 public:
  virtual VOID OnAction(INT32 Code, INT32 Argument) = 0;

 protected:
  ~CDeferredActionHandler() = default;
};

// A timer owner's slot; free while Object is null.
struct GUI_TIMER_OWNER {
  CTimerOwner *Object;
  INT32 Interval;   // Milliseconds between ticks.
  INT64 LastTick;   // Clock time (ms) of the last tick counted.
};

// A deferred action's slot; free while Handler is null.
struct DEFERRED_ACTION {
  CDeferredActionHandler *Handler;
  INT32 Code;
  INT32 Argument;
};

// The application (one instance, no virtual operations).
struct CApplication {
  UINT8 MainExitFlag;   // Set to end RunMainLoop.
  UINT8 ModalExitFlag;  // Set to end the running RunModalLoop.
  EFI_SIMPLE_POINTER_PROTOCOL *SimplePointer;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInputEx;  // Used only without the key-code protocol.
  KEY_CODE_PROTOCOL *KeyCode;                      // The preferred key source.
  EFI_KEY_DATA ReadBuffer;
  KEY_RECORD KeyRecord;  // What HOOK_MAP_KEY is handed.
  UINT8 PaintPending;
  UINT8 ComposePending;
  UINT8 AnimationPending;
  INT32 PointerX;
  INT32 PointerY;
  UINT32 ResolutionX;
  UINT32 ResolutionY;
  UINT8 PrimaryHeld;
  UINT8 ThirdHeld;
  UINT8 SecondaryHeld;
  CKeyListener *KeyListeners[GUI_KEY_LISTENER_COUNT];
  CPointerListener *PointerListeners[GUI_POINTER_LISTENER_COUNT];
  GUI_TIMER_OWNER TimerOwners[GUI_TIMER_OWNER_COUNT];
  DEFERRED_ACTION DeferredActions[GUI_DEFERRED_ACTION_COUNT];
  GUI_POINTER_REPORT PointerReport;
  GUI_POINTER_DEVICE *PointerDevice;  // Null until the session code builds it.
};

// While 1, every modal loop ends after one turn.
extern UINT8 gModalSingleTurn;

/** The application, created on first use; null only when the pool is exhausted. **/
CApplication *GetApplication(VOID);

/** The application if it exists, without creating it. **/
CApplication *PeekApplication(VOID);

/**
  Runs turns of the whole setup session (deferred actions, keyboard, pointer, timers, a page
  change, HII package changes, deferred calls, the pointer device) until the main exit flag is
  set at the end of a turn.
**/
VOID RunMainLoop(CApplication *Application);

/**
  Runs turns of a modal dialog (deferred actions, keyboard, pointer, timers, deferred calls)
  until its exit flag is set at the end of a turn, or after one turn while gModalSingleTurn is 1.
  Closing a dialog writes 1 into ModalExitFlag; that ends the innermost modal loop only: each
  loop keeps the flag of the loop it interrupts and gives it back when it ends.
**/
VOID RunModalLoop(CApplication *Application);

/**
  Registers a handler for a deferred-action code.

  @return The slot number, or -1 when all 10 slots are taken (the handler is never called).
**/
INT32 RegisterDeferredAction(CApplication *Application, CDeferredActionHandler *Handler, INT32 Code,
                             INT32 Argument);

/** Frees every slot of a handler that is going away. **/
VOID UnregisterDeferredActions(CApplication *Application, CDeferredActionHandler *Handler);

/** Calls OnAction (code, argument) of every slot registered for Code, in slot order. **/
VOID FireDeferredAction(CApplication *Application, INT32 Code);

/**
  Registers a timer owner ticked every Interval ms, counted from now.

  @return The slot number, or -1 when all 20 slots are taken or Interval is not positive.
**/
INT32 RegisterTimerOwner(CApplication *Application, CTimerOwner *Owner, INT32 Interval);

/** Ticks every timer owner once for each whole interval elapsed since its last tick. **/
VOID RunTimers(CApplication *Application);

// Input polls of a turn (gui/input): every key that waits, up to a bound, to the key listeners
// through HOOK_MAP_KEY; the pointer device's report to the pointer listeners.
VOID PollKeyboard(CApplication *Application);
VOID PollPointer(CApplication *Application);
VOID DispatchKey(CApplication *Application);

/** Frees the application and the loop state (tests and board resets). **/
VOID ResetGuiApplicationState(VOID);
