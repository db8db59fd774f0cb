// The reorderable list containers. CListContainer arranges its controls in rows that the user
// rearranges by dragging, and moves the focus along the focus list; CScrollListContainer holds a
// scrolling line of controls (a priority list) that the user reorders by dragging, whose new
// order of ids goes to the screens, and scrolls the focused control into view.
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/ReorderLayout.h"
#include "gui/layout/ScrollView.h"

class CListContainer : public CItemControl {
 public:
  explicit CListContainer(CWindow *Parent);
  ~CListContainer() override;

  BOOLEAN OnKey(KEY_ACTION Action) override;
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  CWindow *GetContentWindow() override { return ContentWindow; }
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;

  CWindow *ContentWindow;
  CFlowReorderLayout *Layout;  // Owned by the content window.
};

class CScrollListContainer : public CItemControl {
 public:
  explicit CScrollListContainer(CWindow *Parent);
  ~CScrollListContainer() override;

  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnEvent(GUI_EVENT Event) override;
  BOOLEAN OnPointerRelease(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  CWindow *GetContentWindow() override { return ListWindow; }
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;

  /** Lays the list out again and scrolls it back to its start (the screens call it). **/
  VOID ResetListScroll();
  /** The orientation: attribute 340 (0 vertical, 1 horizontal, anything else neither). **/
  INT32 Orientation() { return LayoutValues[0]; }

  CScrollView *ScrollView;
  CWindow *ListWindow;
  CLineReorderLayout *Layout;  // Owned by the list window.
  INT32 LastContentHeight;     // -1 until seen.
  INT32 LastContentWidth;

 private:
  BOOLEAN Step(BOOLEAN Forward);
  CWindowDelegate *mResizeDelegate;
};
