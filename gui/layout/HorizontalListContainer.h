// The horizontal list container: a strip of controls side by side, such as the tabs of a tabbed
// page, in a list window that a scroll view clips and scrolls. Left and Right move the focus
// along the strip (wrapping round unless told not to), scroll the focused control into view and
// can activate it at once.
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/LayoutManager.h"
#include "gui/layout/ScrollView.h"

#define HLIST_ATTRIBUTE_ACTIVATE_ON_FOCUS 388
#define HLIST_ATTRIBUTE_NO_WRAP 400

class CHorizontalListContainer : public CItemControl {
 public:
  explicit CHorizontalListContainer(CWindow *Parent);
  ~CHorizontalListContainer() override;

  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnEvent(GUI_EVENT Event) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  CWindow *GetContentWindow() override { return ListWindow; }
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;

  /** The scroll margin (attribute 347 times the horizontal factor). **/
  INT32 Margin();

  CScrollView *ScrollView;
  CWindow *ListWindow;
  CListLayout *Layout;
  UINT8 ActivateOnFocus;
  UINT8 NoWrap;

 private:
  BOOLEAN Step(BOOLEAN Forward);
};
