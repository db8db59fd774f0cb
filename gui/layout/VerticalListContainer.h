// The vertical list container: the scrolling item list of a setup page. Its controls sit one
// below the other in a list window that a vertical scroll view clips and scrolls; Up and Down
// move the focus and scroll the newly focused control into view, PageUp and PageDown scroll by a
// page and focus the first control that lies in it, Home and End go to the ends.
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/LayoutManager.h"
#include "gui/layout/ScrollView.h"

class CVerticalListContainer : public CItemControl {
 public:
  explicit CVerticalListContainer(CWindow *Parent);
  ~CVerticalListContainer() override;

  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnEvent(GUI_EVENT Event) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  CWindow *GetContentWindow() override { return ListWindow; }
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;

  /** The scroll margin along the list (attribute 347 times the vertical factor). **/
  INT32 VerticalMargin();
  /** The scroll margin of Home and End (attribute 347 times the horizontal factor). **/
  INT32 HorizontalMargin();
  /**
    Ends a scroll animation of the list that is still running. The page keys and the reveal of
    the focus move the list at once and run this first: the animation's next step would
    otherwise carry the list on to its old goal and the newly focused control out of view.
  **/
  VOID StopScrolling();

  CScrollView *ScrollView;  // Its window (in the inner window) holds the list window.
  CWindow *ListWindow;      // Holds the controls; owned by the scroll view's window.
  CListLayout *Layout;      // Owned by the list window.

 private:
  BOOLEAN PageUp();
  BOOLEAN PageDown();
  /** After a page move: the first control whose top lies strictly inside the window gets the focus. **/
  VOID FocusFirstInPage();
  BOOLEAN GoHome();
  BOOLEAN GoEnd(BOOLEAN MoveFocus);
};
