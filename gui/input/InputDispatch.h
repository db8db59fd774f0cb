// The fan-out of input to the application's key and pointer listeners: registration in the five
// slots of each kind, the focus operations over the key listeners, the pointer reset and the
// release of a pending press when a page is shown. The polls themselves (PollKeyboard,
// PollPointer, DispatchKey) are declared with the loops in gui/app/Application.h.
#pragma once

#include "gui/app/Application.h"

// Keys dispatched in one turn at most; keys beyond wait in the device for the next turn.
#define GUI_KEYS_PER_TURN 8
// Key records read in one turn at most (state-only records included), so that a device that
// never runs dry cannot hold the loop.
#define GUI_KEY_READS_PER_TURN 32

/**
  Registers a key listener in the first free of the five slots.

  @return The slot, or -1 when every slot is taken or an argument is null.
**/
INT32 RegisterKeyListener(CApplication *Application, CKeyListener *Listener);

/**
  Registers a pointer listener in the first free of the five slots.

  @return The slot, or -1 when every slot is taken or an argument is null.
**/
INT32 RegisterPointerListener(CApplication *Application, CPointerListener *Listener);

/**
  Clears a key-listener slot, but only while Listener still holds it (a slot taken over by
  another listener since is left alone). A slot of -1 or out of range does nothing.
**/
VOID UnregisterKeyListener(CApplication *Application, INT32 Slot, CKeyListener *Listener);

/** The pointer-listener counterpart of UnregisterKeyListener. **/
VOID UnregisterPointerListener(CApplication *Application, INT32 Slot, CPointerListener *Listener);

// Over every key listener that is set, in slot order.
VOID RegisterFocusable(CApplication *Application, CWindow *Window, BOOLEAN Enabled);
VOID FocusFirst(CApplication *Application);
VOID ClearFocus(CApplication *Application);
VOID SetFocus(CApplication *Application, CWindow *Window);

// ResetPointer of every pointer listener that is set.
VOID ResetPointerListeners(CApplication *Application);

/**
  Ends a pending press without a click: the first pointer listener (the pointer tracker) gets a
  primary release far from its press point, and every other pointer listener gets the same
  release and is dropped from its slot (drag and resize trackers of a page being left). The
  tracker's press point is kept.
**/
VOID ReleasePointerCapture(CApplication *Application);

// The window that got the focus last, written by the item controls and the screens; a window
// being destroyed is taken out of it.
extern CWindow *gFocusedWindow;

/**
  Takes a window that is being destroyed out of the pointer tracker and the focus group, so that
  nothing of the input dispatch names it afterwards. No window operation is called.
**/
VOID ForgetInputWindow(CWindow *Window);

/** Frees the pointer tracker and its focus group (tests and board resets). **/
VOID ResetGuiInputState(VOID);
