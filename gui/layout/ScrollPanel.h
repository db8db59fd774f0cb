// The scroll panel: a panel whose controls are placed first-fit in a content window, that
// lights up (a state image, or a highlight window behind the content) while it is focused or
// hovered, tells the screens when the focus enters or leaves it, and moves the focus among its
// controls with Left, Right and Tab by its layout mode.
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/LayoutManager.h"

#define PANEL_ATTRIBUTE_LAYOUT_MODE 407
// Item event of the panel's focus changes.
#define ITEM_EVENT_PANEL_FOCUS 3
// Ignored by the panel.
#define GUI_EVENT_PANEL_IGNORED 0x9001

class CScrollPanel : public CItemControl {
 public:
  explicit CScrollPanel(CWindow *Parent);
  ~CScrollPanel() override;

  BOOLEAN OnKey(KEY_ACTION Action) override { return FALSE; }
  VOID OnEvent(GUI_EVENT Event) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnYChanged() override;
  CWindow *GetContentWindow() override { return ContentWindow; }
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;

  /** Whether a focused state image (an image file, else an image reference) is set. **/
  BOOLEAN HasFocusedStateImage();
  /** Shows the focused state image as the control window's background. **/
  VOID ShowFocusedStateImage();

  CWindow *HighlightWindow;  // Under the content window; its colour is the highlight.
  CWindow *ContentWindow;
  CFirstFitLayout *Layout;
  INT32 LastContentExtent;  // -1 until seen.
  UINT8 PanelHovered;
  INT32 LayoutMode;

 private:
  VOID MoveFocus(BOOLEAN Forward);
  CWindowDelegate *mResizeDelegate;
};
