// The callback context stack and the driver-call flag.
#include "engine/session/CallbackContext.h"

namespace {

struct CALLBACK_CONTEXT {
  EFI_HII_HANDLE HiiHandle;
  UINT32 Value;
};

// Slots below gCallbackContextDepth are in use; the depth is also the index of the next free slot.
CALLBACK_CONTEXT sStack[CALLBACK_CONTEXT_DEPTH];

}  // namespace

UINT8 gDriverCallActive = 0;
EFI_HII_HANDLE gCallbackContextHandle = nullptr;
UINT32 gCallbackContextValue = 0;
UINTN gCallbackContextDepth = 0;

EFI_STATUS PushCallbackContext(EFI_HII_HANDLE HiiHandle, UINT32 Value) {
  if (HiiHandle == nullptr) {
    PopCallbackContext();
    return EFI_SUCCESS;
  }
  // An eleventh entry would run past the stack: it is refused and the current one stays.
  if (gCallbackContextDepth >= CALLBACK_CONTEXT_DEPTH) {
    return EFI_OUT_OF_RESOURCES;
  }
  sStack[gCallbackContextDepth] = {HiiHandle, Value};
  gCallbackContextDepth++;
  // Readers see only these copies of the top entry, so each change of the stack must update them
  // too.
  gCallbackContextHandle = HiiHandle;
  gCallbackContextValue = Value;
  return EFI_SUCCESS;
}

VOID PopCallbackContext(VOID) {
  if (gCallbackContextDepth == 0) {
    return;
  }
  gCallbackContextDepth--;
  // After the decrement the depth indexes the popped slot, which is cleared so that no old handle
  // stays in it.
  sStack[gCallbackContextDepth] = {nullptr, 0};
  if (gCallbackContextDepth == 0) {
    gCallbackContextHandle = nullptr;
    gCallbackContextValue = 0;
  } else {
    // Going from depth 3 to 2, for example, makes sStack[1] current again.
    gCallbackContextHandle = sStack[gCallbackContextDepth - 1].HiiHandle;
    gCallbackContextValue = sStack[gCallbackContextDepth - 1].Value;
  }
}

// With nested calls the outer one gets 0 and the inner one 1, so the inner LeaveDriverCall(1)
// keeps the flag set and the outer LeaveDriverCall(0) clears it.
UINT8 EnterDriverCall(VOID) {
  UINT8 Previous = gDriverCallActive;
  gDriverCallActive = 1;
  return Previous;
}

VOID LeaveDriverCall(UINT8 Previous) { gDriverCallActive = Previous != 0 ? 1 : 0; }

VOID ResetCallbackContextState(VOID) {
  for (CALLBACK_CONTEXT &Entry : sStack) {
    Entry = {nullptr, 0};
  }
  // A pop still outstanding after this finds depth 0 and does nothing.
  gCallbackContextDepth = 0;
  gCallbackContextHandle = nullptr;
  gCallbackContextValue = 0;
  gDriverCallActive = 0;
}
