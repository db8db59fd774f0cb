// Page containers: the item controls that hold a page of the setup screens, a popup or a dialog.
// They move the keyboard focus among their focusable descendants, remember the descendant the
// focus came through, hand unhandled keys to the screens' event callback, tick a periodic timer
// for the screens, and slide a newly shown page in while the page it replaces fades out.
#pragma once

#include "gui/app/Timers.h"
#include "gui/controls/Control.h"

#define PAGE_SLIDE_DURATION_MS 400

// Item events of the page containers.
#define ITEM_EVENT_PAGE_TIMER 23
#define ITEM_EVENT_SHOW_HELP 30

// Attributes of the page containers.
#define PAGE_ATTRIBUTE_NAVIGATION_MODE 353
#define PAGE_ATTRIBUTE_TIMER_PERIOD 354
#define PAGE_ATTRIBUTE_CLIP 405

// 1 while no page slide runs; the screens' item event handler waits while it is 0.
extern UINT8 gPageTransitionIdle;

class CPageContainer;

// The callback-timer owner: each firing reports item event 23 to the screens.
class CPageTimerOwner final : public CTimerCallback {
 public:
  explicit CPageTimerOwner(CPageContainer *Owner) : mOwner(Owner) {}
  VOID OnTimerCallback() override;

 private:
  CPageContainer *mOwner;
};

// The slide's animation client.
class CPageSlideClient final : public CAnimationClient {
 public:
  explicit CPageSlideClient(CPageContainer *Owner) : mOwner(Owner) {}
  VOID AnimationProgress(INT32 Id, double Value) override;
  VOID AnimationFinished(INT32 Id) override;

 private:
  CPageContainer *mOwner;
};

class CPageContainer : public CItemControl {
 public:
  explicit CPageContainer(CWindow *Parent);
  ~CPageContainer() override;

  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnTimer(INT32 TimerId) override;
  VOID OnEvent(GUI_EVENT Event) override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  CWindow *GetContentWindow() override { return Window; }

  /** Slides the page in from the right to its home (or fades it out when FadeOut is set). **/
  VOID StartSlideIn();
  /** One progress value of the slide (eased). **/
  VOID SlideProgress(double Value);
  /** The end of the slide. **/
  VOID SlideFinished();
  /** Item event 23 through the event callback. **/
  VOID FireTimerEvent();

  // Shared pieces of the navigation.
  /** True when W is the root widget's window or has no parent: the container passes nothing on. **/
  BOOLEAN IsDetachedOrRoot();
  /**
    Searches the siblings before (or after) the linked window for a focusable window, then, when
    Wrap, W's children once from the far end; the first found gets the focus.
    @return TRUE when a window got the focus.
  **/
  BOOLEAN MoveFocus(BOOLEAN Forward, BOOLEAN Wrap);
  /** Focus came in: remembers the window it came through, passes it up, optionally marks. **/
  VOID TakeFocusIn(BOOLEAN Mark);
  /** Gives a key to the event callback; its handled flag is the result. **/
  BOOLEAN ReportKey(KEY_ACTION Action);

  CPageTimerOwner TimerOwner;
  INT32 SlideStartX;
  INT32 SlideStartY;
  INT32 SlideEndX;
  INT32 SlideEndY;
  INT32 FinalX;
  INT32 FinalY;
  INT32 HomeX;  // -1 until the first slide.
  INT32 HomeY;
  CAnimation *SlideAnimation;
  INT32 NavigationMode;
  UINT8 Sliding;
  INT32 TimerId;  // 0: none.
  UINT8 FadeOut;

 private:
  CPageSlideClient mSlideClient;
};

// The tabbed setup page: Left and Right switch the tabs of its tab strip.
class CNovuSetupPageContainer final : public CPageContainer {
 public:
  explicit CNovuSetupPageContainer(CWindow *Parent);
  BOOLEAN OnKey(KEY_ACTION Action) override { return FALSE; }
  VOID OnEvent(GUI_EVENT Event) override;
  VOID OnWidthChanged() override { CControl::OnWidthChanged(); }
  VOID OnHeightChanged() override { CControl::OnHeightChanged(); }
};

// The root of every popup and dialog page: navigation wraps and never leaves the popup.
class CPopupPageContainer final : public CPageContainer {
 public:
  explicit CPopupPageContainer(CWindow *Parent);
  ~CPopupPageContainer() override;
  VOID OnEvent(GUI_EVENT Event) override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;

  INT32 SecondTimerId;  // 0: none.
};

/** Sets gPageTransitionIdle back to 1 (tests and board resets). **/
VOID ResetGuiPageState(VOID);
