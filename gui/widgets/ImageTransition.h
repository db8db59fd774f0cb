// The picture transition: a new image slides in from the right (or is wiped in) over the previous
// one, which fades out, in 400 ms.
#pragma once

#include "gui/app/Animation.h"
#include "gui/controls/Control.h"

#define IMAGE_TRANSITION_DURATION_MS 400
#define IMAGE_TRANSITION_SLIDE 0

class CImageTransition;

// Told of the transition's progress and end.
class CImageTransitionListener final : public CAnimationListener {
 public:
  explicit CImageTransitionListener(CImageTransition *Owner) : mOwner(Owner) {}
  VOID OnAnimationProgress(CAnimation *Animation) override;
  VOID OnAnimationEnd(CAnimation *Animation) override;

 private:
  CImageTransition *mOwner;
};

class CImageTransition : public CItemControl {
 public:
  explicit CImageTransition(CWindow *Parent);
  ~CImageTransition() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return Window; }
  VOID UpdateStateVisuals() override;

  /** The transition at progress T (0 to 1). **/
  VOID TransitionProgress(double T);
  /** Ends the transition: the new image in place, the old one hidden. **/
  VOID FinishTransition();

  CWindow *FrontWindow;  // Above the back window.
  CWindow *BackWindow;
  CAnimation TransitionAnimation;
  CImageTransitionListener TransitionListener;
  UINT8 AlphaStart;
  UINT8 AlphaEnd;
  UINT8 Running;
  INT32 StartX, StartY;
  INT32 EndX, EndY;
  INT32 HomeX, HomeY;
  INT32 HomeWidth, HomeHeight;
  UINT32 Mode;  // 0 slide, any other value wipe.
};

/** Stores Id as the normal image id; with a normal image GUID and a non-zero id the front shows it. **/
VOID SetTransitionImageId(CImageTransition *Transition, UINT16 Id);

/** Starts the transition (a running one is finished first). **/
VOID StartImageTransition(CImageTransition *Transition);
