// The pointer tracker: hit-testing under the hit-test root, the pressed and hovered windows, the
// click rule, and the one tracker and focus group of the driver's life.
#include "gui/input/PointerTracker.h"

#include "gui/input/FocusGroup.h"
#include "gui/input/InputDispatch.h"
#include "gui/window/Window.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Stays null until GetPointerTracker has built and registered a complete tracker.
CPointerTracker *mPointerTracker = nullptr;

// The push-down list starts with room for this many bytes and doubles.
constexpr UINT32 kRootListInitialBytes = 20;

INT32 Distance(INT32 A, INT32 B) { return A > B ? A - B : B - A; }

}  // namespace

// A press point of (-1, -1) stands for no press, and a slot of -1 for not registered.
CPointerTracker::CPointerTracker()
    : KeyTargetWindow(nullptr), RootList(nullptr), RootListLength(0), RootListCapacity(0), HitTestRoot(nullptr),
      PressedWindow(nullptr), PointerListenerSlot(-1), HoveredWindow(nullptr), PressX(-1), PressY(-1),
      FocusGroup(nullptr), mDispatchWindow(nullptr) {}

// The tracker owns the root list and the focus group. Neither is taken out of the application's
// listener slots here, so a registered tracker must be unregistered before it is deleted.
CPointerTracker::~CPointerTracker() {
  FreePoolAndClear(&RootList);
  PoolDelete(&FocusGroup);
}

CWindow *CPointerTracker::Hit(INT32 X, INT32 Y) {
  return HitTestRoot != nullptr ? HitTestRoot->FindWindowAt(X, Y, TRUE) : nullptr;
}

// The window being left hears first, then the pressed window gets a drag wherever the pointer is.
// A new hover starts only while nothing is pressed.
VOID CPointerTracker::OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (HoveredWindow != nullptr && HoveredWindow != Target) {
    CWindow *Left = HoveredWindow;
    // Cleared before the call, so that a handler that brings in another move does not make the
    // same window be left twice.
    HoveredWindow = nullptr;
    (VOID) Left->OnLeave(X - Left->GetAbsoluteX(), Y - Left->GetAbsoluteY(), Buttons, Target);
  }
  if (PressedWindow != nullptr) {
    (VOID) PressedWindow->OnDrag(X - PressedWindow->GetAbsoluteX(), Y - PressedWindow->GetAbsoluteY(), Buttons,
                                 Target);
  } else if (Target != nullptr) {
    HoveredWindow = Target;
    (VOID) Target->OnHover(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
  // Any move drops the press point. A later release at (300, 200) is then measured from (-1, -1),
  // 301 and 201 away, and makes no click.
  PressX = -1;
  PressY = -1;
}

VOID CPointerTracker::OnPrimaryPress(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (Target != nullptr) {
    PressedWindow = Target;
    (VOID) Target->OnPointerPress(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
  // Recorded even when no window was hit.
  PressX = X;
  PressY = Y;
}

// The release goes to the window that took the press, even when the pointer is now over another
// one, which is passed along as Target.
VOID CPointerTracker::OnPrimaryRelease(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr || PressedWindow == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  CWindow *Pressed = PressedWindow;
  // Cleared before any handler runs: a handler that shows a page can reach ReleasePointerCapture,
  // whose nested release then returns at the check above instead of being delivered again.
  PressedWindow = nullptr;
  CWindow *Focused = FocusGroup != nullptr ? FocusGroup->FocusedWindow() : nullptr;
  if (Focused != nullptr && Focused != Pressed) {
    // The focused window gets the position relative to the window under the pointer, or in screen
    // coordinates when there is none.
    INT32 OriginX = Target != nullptr ? Target->GetAbsoluteX() : 0;
    INT32 OriginY = Target != nullptr ? Target->GetAbsoluteY() : 0;
    (VOID) Focused->OnReleaseOutside(X - OriginX, Y - OriginY, Buttons, Target);
  }
  // The pressed window gets two calls; a handler that destroys it clears mDispatchWindow.
  mDispatchWindow = Pressed;
  (VOID) Pressed->OnPointerRelease(X - Pressed->GetAbsoluteX(), Y - Pressed->GetAbsoluteY(), Buttons, Target);
  // Each axis is tested on its own, so the click area is a square around the press point.
  if (mDispatchWindow == Pressed && Distance(X, PressX) <= POINTER_CLICK_TOLERANCE &&
      Distance(Y, PressY) <= POINTER_CLICK_TOLERANCE) {
    // Read again, because the release handler may have moved the focus or destroyed the window
    // that held it.
    Focused = FocusGroup != nullptr ? FocusGroup->FocusedWindow() : nullptr;
    // With nothing focused, the click leaves the focus group as it is.
    if (Focused != nullptr && Focused != Pressed) {
      FocusGroup->SetFocus(Pressed);
    }
    // Tested a second time, since the focus change may also run handlers that destroy the pressed
    // window.
    if (mDispatchWindow == Pressed) {
      (VOID) Pressed->OnClick(X - Pressed->GetAbsoluteX(), Y - Pressed->GetAbsoluteY(), Buttons, Target);
    }
  }
  mDispatchWindow = nullptr;
  PressX = -1;
  PressY = -1;
}

// Shares PressedWindow with the primary button, so moves that follow arrive as drags, but records
// no press point.
VOID CPointerTracker::OnSecondaryPress(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (Target != nullptr) {
    PressedWindow = Target;
    (VOID) Target->OnSecondaryPress(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
}

VOID CPointerTracker::OnSecondaryRelease(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (Target != nullptr) {
    PressedWindow = Target;
    (VOID) Target->OnSecondaryRelease(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
}

// PollPointer calls this for each report while the button is held, not once per press.
// PressedWindow is left alone, so no drag begins.
VOID CPointerTracker::OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (Target != nullptr) {
    (VOID) Target->OnThirdButton(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
}

// The hit window becomes the pressed one, as with a secondary press. Buttons 8 and 9 work alike,
// ending in OnPointer2 and OnPointer3.
VOID CPointerTracker::OnButton7(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (Target != nullptr) {
    PressedWindow = Target;
    (VOID) Target->OnPointer1(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
}

VOID CPointerTracker::OnButton8(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (Target != nullptr) {
    PressedWindow = Target;
    (VOID) Target->OnPointer2(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
}

VOID CPointerTracker::OnButton9(INT32 X, INT32 Y, UINT32 Buttons) {
  if (HitTestRoot == nullptr) {
    return;
  }
  CWindow *Target = Hit(X, Y);
  if (Target != nullptr) {
    PressedWindow = Target;
    (VOID) Target->OnPointer3(X - Target->GetAbsoluteX(), Y - Target->GetAbsoluteY(), Buttons, Target);
  }
}

// Forgets the hover without calling OnLeave, so the next move over the same window gives it
// OnHover again. A pending press is kept.
VOID CPointerTracker::ResetPointer() { HoveredWindow = nullptr; }

// Saves the current root and puts Window in its place. Lengths count bytes: with 8-byte pointers
// two entries fill 16 of the first 20 bytes, and the third needs 24, so the capacity doubles to
// 40.
EFI_STATUS CPointerTracker::PushHitTestRoot(CWindow *Window) {
  if (RootListLength + sizeof(CWindow *) > RootListCapacity) {
    UINT32 NewCapacity = RootListCapacity == 0 ? kRootListInitialBytes : RootListCapacity * 2;
    while (NewCapacity < RootListLength + sizeof(CWindow *)) {
      NewCapacity *= 2;
    }
    UINT8 *Grown = static_cast<UINT8 *>(ReallocateZeroPool(RootList, RootListCapacity, NewCapacity));
    // Root, list and capacity are still unchanged here, so a caller whose push failed must not pop
    // for it.
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    RootList = Grown;
    RootListCapacity = NewCapacity;
  }
  // The entry saved is the previous root, which is null on the first push.
  CopyMem(RootList + RootListLength, &HitTestRoot, sizeof(CWindow *));
  RootListLength += sizeof(CWindow *);
  HitTestRoot = Window;
  return EFI_SUCCESS;
}

// Popping the first push brings back the null root, and pointer input is then ignored. With
// nothing saved, the current root stays.
VOID CPointerTracker::PopHitTestRoot() {
  if (RootListLength < sizeof(CWindow *)) {
    return;
  }
  RootListLength -= sizeof(CWindow *);
  CopyMem(&HitTestRoot, RootList + RootListLength, sizeof(CWindow *));
}

// Compares addresses only and never calls the window, so it can run while the window is being
// destroyed.
VOID CPointerTracker::ForgetWindow(CWindow *Window) {
  if (Window == nullptr) {
    return;
  }
  if (KeyTargetWindow == Window) KeyTargetWindow = nullptr;
  if (HitTestRoot == Window) HitTestRoot = nullptr;
  if (PressedWindow == Window) PressedWindow = nullptr;
  if (HoveredWindow == Window) HoveredWindow = nullptr;
  // This tells a running OnPrimaryRelease to make no further call to the window.
  if (mDispatchWindow == Window) mDispatchWindow = nullptr;
  for (UINT32 Offset = 0; Offset + sizeof(CWindow *) <= RootListLength; Offset += sizeof(CWindow *)) {
    CWindow *Pushed = nullptr;
    CopyMem(&Pushed, RootList + Offset, sizeof(CWindow *));
    if (Pushed == Window) {
      // The entry is emptied in place, not removed, so that every push still matches its pop.
      Pushed = nullptr;
      CopyMem(RootList + Offset, &Pushed, sizeof(CWindow *));
    }
  }
  if (FocusGroup != nullptr) {
    FocusGroup->ForgetWindow(Window);
  }
}

// Never creates the tracker, unlike GetPointerTracker.
CPointerTracker *PeekPointerTracker(VOID) { return mPointerTracker; }

// Builds the tracker on first use. On failure nothing is stored, so a later call tries again.
CPointerTracker *GetPointerTracker(VOID) {
  if (mPointerTracker != nullptr) {
    return mPointerTracker;
  }
  CApplication *Application = GetApplication();
  if (Application == nullptr) {
    return nullptr;
  }
  CPointerTracker *Tracker = PoolNew<CPointerTracker>();
  if (Tracker == nullptr) {
    return nullptr;
  }
  // Allocated before anything is registered, so the failure path can delete the tracker while no
  // slot points to it.
  Tracker->FocusGroup = PoolNew<CFocusGroup>();
  if (Tracker->FocusGroup == nullptr) {
    PoolDelete(&Tracker);
    return nullptr;
  }
  // ReleasePointerCapture keeps slot 0 and empties the others, so the tracker has to be registered
  // before any other pointer listener.
  Tracker->PointerListenerSlot = RegisterPointerListener(Application, Tracker);
  Tracker->FocusGroup->KeyListenerSlot = RegisterKeyListener(Application, Tracker->FocusGroup);
  mPointerTracker = Tracker;
  return Tracker;
}

CWindow *gFocusedWindow = nullptr;

// The global is cleared even when no tracker exists.
VOID ForgetInputWindow(CWindow *Window) {
  if (gFocusedWindow == Window) {
    gFocusedWindow = nullptr;
  }
  if (mPointerTracker != nullptr) {
    mPointerTracker->ForgetWindow(Window);
  }
}

VOID ResetGuiInputState(VOID) {
  gFocusedWindow = nullptr;
  if (mPointerTracker == nullptr) {
    return;
  }
  // May be null; the unregister calls then do nothing.
  CApplication *Application = PeekApplication();
  UnregisterPointerListener(Application, mPointerTracker->PointerListenerSlot, mPointerTracker);
  if (mPointerTracker->FocusGroup != nullptr) {
    UnregisterKeyListener(Application, mPointerTracker->FocusGroup->KeyListenerSlot, mPointerTracker->FocusGroup);
  }
  // Comes last, because the slots have to be emptied while the tracker and its focus group still
  // exist.
  PoolDelete(&mPointerTracker);
}
