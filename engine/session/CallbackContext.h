// Calls from the engine into other drivers: the flag that says the engine is inside one, and the
// small stack of callback contexts through which a driver called by the engine is identified
// (the form browser's BrowserCallback asks for the current one).
#pragma once

#include "platform/Uefi/Uefi.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// Entries the callback context stack holds at most.
#define CALLBACK_CONTEXT_DEPTH 10

// 1 while the engine is inside a call into another driver's configuration or callback code. The
// package notifications, the main loop and BrowserCallback consult it.
extern UINT8 gDriverCallActive;

// The current callback context: the top of the stack, or null and 0 when it is empty.
extern EFI_HII_HANDLE gCallbackContextHandle;
extern UINT32 gCallbackContextValue;
extern UINTN gCallbackContextDepth;

/**
  Pushes (HiiHandle, Value) and makes it current. A null handle pops instead.

  @retval EFI_SUCCESS           Pushed (or popped for a null handle).
  @retval EFI_OUT_OF_RESOURCES  The stack holds CALLBACK_CONTEXT_DEPTH entries already; nothing
                                changed.
**/
[[nodiscard]] EFI_STATUS PushCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 Value);

/** Pops the top entry; the one below becomes current (null and 0 at depth 0). Nothing at depth 0. **/
VOID PopCallbackContext(VOID);

/**
  Marks the start of a synchronous call into another driver.

  @return The flag's value before, to hand to LeaveDriverCall.
**/
UINT8 EnterDriverCall(VOID);

/** Ends such a call: the flag is cleared only when no outer call had set it. **/
VOID LeaveDriverCall(UINT8 Previous);

/** Empties the stack and clears the flag. **/
VOID ResetCallbackContextState(VOID);
