// The animated list container: a drawer of controls that slides in from the right when the
// pointer touches its top-right corner and slides out again when the pointer leaves it to the
// left. While it is open its controls are enabled in the focus list, and Up and Down move the
// focus among them.
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/LayoutManager.h"

#define DRAWER_SLIDE_DURATION_MS 700
// The corner that opens the drawer: this many pixels from the top-right corner.
#define DRAWER_CORNER_SIZE 20

class CAnimatedListContainer;

class CDrawerClient final : public CAnimationClient {
 public:
  explicit CDrawerClient(CAnimatedListContainer *Owner) : mOwner(Owner) {}
  VOID AnimationProgress(INT32 Id, double Value) override;
  VOID AnimationFinished(INT32 Id) override;

 private:
  CAnimatedListContainer *mOwner;
};

class CAnimatedListContainer : public CItemControl {
 public:
  explicit CAnimatedListContainer(CWindow *Parent);
  ~CAnimatedListContainer() override;

  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnEvent(GUI_EVENT Event) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  CWindow *GetContentWindow() override { return ContentWindow; }
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;

  /** One progress value of the slide (eased); the end of the slide. **/
  VOID SlideProgress(double Value);
  VOID SlideFinished();

  CWindow *ContentWindow;  // Hidden until the drawer first opens.
  CListLayout *Layout;
  CAnimation DrawerAnimation;
  UINT8 Opening;
  UINT8 Animating;
  INT32 SlideStartX;
  INT32 SlideStartY;
  INT32 SlideEndX;
  INT32 SlideEndY;
  INT32 HomeX;
  INT32 HomeY;
  UINT8 Open;
  UINT8 HomeNotTaken;

 private:
  VOID StartSlide(BOOLEAN Opening);
  /** Registers every control of the drawer with the focus list, enabled or not. **/
  VOID RegisterChildren(BOOLEAN Enabled);
  CDrawerClient mClient;
};
