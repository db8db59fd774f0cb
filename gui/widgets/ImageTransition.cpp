// The picture transition.
#include "gui/widgets/ImageTransition.h"

#include "gui/widgets/ClickDelegate.h"
#include "platform/Library/PoolLib.h"

// Animates a change of picture with two windows laid over each other in the inner window.
// StartImageTransition records the front window's geometry and starts the animation; the listener
// passes each progress value to TransitionProgress and the end to FinishTransition, which puts the
// front window back and hides the back one. The new picture goes to the front window through
// SetTransitionImageId, while the back window takes its picture from ApplyItemAttributes.
VOID CImageTransitionListener::OnAnimationProgress(CAnimation *Animation) {
  mOwner->TransitionProgress(Animation->Progress);
}

VOID CImageTransitionListener::OnAnimationEnd(CAnimation *Animation) { mOwner->FinishTransition(); }

CImageTransition::CImageTransition(CWindow *Parent)
    : CItemControl(Parent), FrontWindow(nullptr), BackWindow(nullptr), TransitionListener(this), AlphaStart(0),
      AlphaEnd(255), Running(0), StartX(0), StartY(0), EndX(0), EndY(0), HomeX(0), HomeY(0), HomeWidth(0),
      HomeHeight(0), Mode(IMAGE_TRANSITION_SLIDE) {
  if (InnerWindow != nullptr) {
    // The back window first, so that the front one is drawn over it.
    BackWindow = PoolNew<CWindow>(InnerWindow);
    FrontWindow = PoolNew<CWindow>(InnerWindow);
  }
  TransitionAnimation.Duration = IMAGE_TRANSITION_DURATION_MS;
  TransitionAnimation.Listener = &TransitionListener;
}

CImageTransition::~CImageTransition() {
  // The animation refers to the listener, which points back to this control, so it is stopped and
  // detached before either is destroyed.
  StopAnimation(&TransitionAnimation);
  TransitionAnimation.Listener = nullptr;
}

BOOLEAN CImageTransition::OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) {
  // The window's focusability is not asked here.
  if (!IsDisabledOrHidden(this) && PassesItemEventGate(this, FALSE)) {
    SendItemEvent(this, ITEM_EVENT_ACTIVATE, nullptr);
  }
  // The click counts as handled even when the item is disabled or hidden and no event is sent.
  return TRUE;
}

BOOLEAN CImageTransition::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return HoverRefresh(this); }

BOOLEAN CImageTransition::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return LeaveRefresh(this); }

VOID CImageTransition::OnWidthChanged() { FollowInnerWidth(this, FrontWindow, BackWindow); }

VOID CImageTransition::OnHeightChanged() { FollowInnerHeight(this, FrontWindow, BackWindow); }

VOID CImageTransition::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (Window != nullptr) {
    Window->SetDrawBackgroundImage(0);
  }
  const ITEM_IMAGE_REFERENCE &Normal = StateImages[ITEM_VISUAL_NORMAL];
  ShowWindowImage(FrontWindow, Normal.Guid, Normal.ImageId);
  ShowWindowImage(BackWindow, Normal.Guid, Normal.ImageId);
  // At rest only the front window shows its picture; StartImageTransition turns the back one on
  // for the run.
  if (BackWindow != nullptr) {
    BackWindow->SetDrawBackgroundImage(0);
  }
}

VOID CImageTransition::UpdateStateVisuals() {
  const ITEM_IMAGE_REFERENCE &Normal = StateImages[ITEM_VISUAL_NORMAL];
  if (ItemState != ITEM_STATE_DISABLED && !Hovered && Normal.ImageId != 0) {
    ShowWindowImage(FrontWindow, Normal.Guid, Normal.ImageId);
  }
}

VOID CImageTransition::TransitionProgress(double T) {
  if (FrontWindow == nullptr || BackWindow == nullptr) {
    return;
  }
  FrontWindow->SetAlpha(255);
  double Fade = AlphaStart + (static_cast<double>(AlphaEnd) - AlphaStart) * T;
  // The back window fades out as the front one moves: at T 0.25 Fade is 63.75, cut to 63, which
  // leaves an alpha of 192.
  BackWindow->SetAlpha(static_cast<UINT8>(255 - static_cast<INT32>(Fade)));
  if (Mode != IMAGE_TRANSITION_SLIDE) {
    // Outside slide mode this replaces the fade just set, and the front window is uncovered by
    // width: a home width of 200 at T 0.25 gives 50.
    BackWindow->SetAlpha(0);
    FrontWindow->SetWidth(static_cast<INT32>(HomeWidth * T));
  } else {
    FrontWindow->SetX(static_cast<INT32>(StartX + (EndX - StartX) * T));
    FrontWindow->SetY(static_cast<INT32>(StartY + (EndY - StartY) * T));
  }
}

VOID CImageTransition::FinishTransition() {
  // Cleared ahead of the window check, so the flag never stays set when a window is missing.
  Running = 0;
  if (FrontWindow == nullptr || BackWindow == nullptr) {
    return;
  }
  FrontWindow->SetAlpha(255);
  BackWindow->SetAlpha(0);
  FrontWindow->SetDrawBackgroundImage(1);
  BackWindow->SetDrawBackgroundImage(0);
  if (Mode != IMAGE_TRANSITION_SLIDE) {
    FrontWindow->SetWidth(HomeWidth);
  } else {
    FrontWindow->SetX(HomeX);
    FrontWindow->SetY(HomeY);
  }
}

VOID SetTransitionImageId(CImageTransition *Transition, UINT16 Id) {
  if (Transition == nullptr) {
    return;
  }
  ITEM_IMAGE_REFERENCE &Normal = Transition->StateImages[ITEM_VISUAL_NORMAL];
  Normal.ImageId = Id;
  // The id is stored in any case, but without a GUID or with id 0 the front window keeps the
  // picture it has.
  if (Normal.Guid != nullptr && Id != 0) {
    ShowWindowImage(Transition->FrontWindow, Normal.Guid, Id);
  }
}

VOID StartImageTransition(CImageTransition *Transition) {
  if (Transition == nullptr || Transition->FrontWindow == nullptr || Transition->BackWindow == nullptr) {
    return;
  }
  // A running transition is finished first, because the geometry read below becomes the new home.
  // Read halfway through a slide from 200 to 0, x would be 100 and the window would come to rest
  // there.
  if (Transition->Running) {
    StopAnimation(&Transition->TransitionAnimation);
    Transition->FinishTransition();
  }
  CWindow *Front = Transition->FrontWindow;
  Front->SetDrawBackgroundImage(1);
  Transition->BackWindow->SetDrawBackgroundImage(1);
  Transition->Running = 1;
  Transition->AlphaStart = 0;
  Transition->AlphaEnd = 255;
  if (Transition->Mode == IMAGE_TRANSITION_SLIDE) {
    Transition->HomeX = Front->GetX();
    Transition->HomeY = Front->GetY();
    // The slide starts one window width to the right and ends at home: x 10 and width 200 run from
    // 210 to 10, while y stays the same.
    Transition->StartX = Front->GetX() + Front->GetWidth();
    Transition->StartY = Front->GetY();
    Transition->EndX = Front->GetX();
    Transition->EndY = Front->GetY();
  } else {
    Transition->HomeWidth = Front->GetWidth();
    Transition->HomeHeight = Front->GetHeight();
  }
  StartAnimation(&Transition->TransitionAnimation);
}
