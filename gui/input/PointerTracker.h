// The pointer tracker: the pointer listener that hit-tests the window tree under its hit-test
// root and turns moves and button changes into the windows' press, release, click,
// release-outside, hover, leave and drag events. It owns the focus group.
#pragma once

#include "gui/app/Application.h"

class CFocusGroup;

// Release within this many pixels of the press point on both axes is a click.
#define POINTER_CLICK_TOLERANCE 20

class CPointerTracker final : public CPointerListener {
 public:
  CPointerTracker();
  CPointerTracker(const CPointerTracker &) = delete;
  CPointerTracker &operator=(const CPointerTracker &) = delete;
  ~CPointerTracker();

  VOID OnPointerMove(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnPrimaryPress(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnPrimaryRelease(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnSecondaryPress(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnSecondaryRelease(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnButton7(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnButton8(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID OnButton9(INT32 X, INT32 Y, UINT32 Buttons) override;
  VOID ResetPointer() override;

  /**
    Makes Window the hit-test root; the current root (null included) is pushed on the list.

    @retval EFI_SUCCESS           Window is the root.
    @retval EFI_OUT_OF_RESOURCES  The list could not grow; the root is unchanged.
  **/
  EFI_STATUS PushHitTestRoot(CWindow *Window);
  /** Gives the hit-test root back to the one pushed last (nothing when the list is empty). **/
  VOID PopHitTestRoot();
  /** Forgets a window that is being destroyed wherever the tracker names it. **/
  VOID ForgetWindow(CWindow *Window);

  CWindow *KeyTargetWindow;
  UINT8 *RootList;  // Pushed hit-test roots (window pointers), oldest first.
  UINT32 RootListLength;    // Bytes used.
  UINT32 RootListCapacity;  // Bytes allocated.
  CWindow *HitTestRoot;
  CWindow *PressedWindow;
  INT32 PointerListenerSlot;  // -1 when not registered.
  CWindow *HoveredWindow;
  INT32 PressX;  // -1 when none.
  INT32 PressY;
  CFocusGroup *FocusGroup;

 private:
  CWindow *Hit(INT32 X, INT32 Y);
  // The window being called while more calls on it follow; ForgetWindow clears it.
  CWindow *mDispatchWindow;
};

/**
  The pointer tracker, created on first use with its focus group; both are registered with the
  application (tracker as pointer listener, group as key listener) when they are made.

  @return The tracker, or null when the pool or the application is exhausted.
**/
CPointerTracker *GetPointerTracker(VOID);

/** The tracker if it exists, without creating it. **/
CPointerTracker *PeekPointerTracker(VOID);
