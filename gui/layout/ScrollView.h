// The scroll view: a widget that clips a content window, scrolls it with the pointer (a kinetic
// scroller on the content) and, when scrolling vertically, draws a thin scroll bar.
#pragma once

#include "gui/app/Widget.h"
#include "gui/input/DragTracker.h"
#include "gui/layout/LayoutManager.h"

#define SCROLL_VIEW_HORIZONTAL 0
#define SCROLL_VIEW_VERTICAL 1
#define SCROLL_VIEW_BOTH 2

// The scroll bar's thumb: top and length in the view's coordinates.
struct SCROLL_THUMB {
  INT32 Top;
  INT32 Length;
};

class CScrollView final : public CWidget {
 public:
  CScrollView(CWindow *Parent, INT32 Mode);
  ~CScrollView() override;

  /** Makes Content the scrolled window and follows its size. **/
  VOID SetContent(CWindow *Content);
  VOID Draw(SkCanvas *Canvas) override;
  BOOLEAN OnPointerPress(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnEvent(GUI_EVENT Event) override;

  /** The thumb, when the bar is shown (vertical mode, content taller than the view). **/
  BOOLEAN GetThumb(SCROLL_THUMB *Thumb);
  /** Horizontal and vertical scroll limits from the view's and content's sizes. **/
  VOID UpdateHorizontalLimits();
  VOID UpdateVerticalLimits();

  INT32 Mode;
  CKineticScroller Scroller;
  CWindow *Content;

 private:
  CWindowDelegate *mRepaintDelegate;
  CWindowDelegate *mContentDelegate;
};
