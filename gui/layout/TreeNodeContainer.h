// The tree node container: one node of an expandable tree (the tree map of the setup pages). A
// node shows a 23-pixel header row with its text, an expand/collapse icon at the left and a
// button icon at the right, and holds its child nodes below the header. It expands and collapses
// by pointer and keys, walks the shown nodes in display order for Up, Down, PageUp and PageDown,
// and reports item event 9 when its button is activated. The tree lives in a vertical list
// container, which scrolls it.
#pragma once

#include "gui/controls/Control.h"
#include "gui/layout/LayoutManager.h"
#include "gui/text/Text.h"

class SkBitmap;
class CVerticalListContainer;

#define TREE_HEADER_HEIGHT 23
#define TREE_ICON_CENTRE_Y 11
#define TREE_INDENT 20

#define TREE_ATTRIBUTE_TEXT_HALIGN 312
#define TREE_ATTRIBUTE_TEXT_VALIGN 328
#define TREE_ATTRIBUTE_TEXT_FIT 332
#define TREE_ATTRIBUTE_TEXT_X 333
#define TREE_ATTRIBUTE_EXPANDABLE 348
#define TREE_ATTRIBUTE_EXPANDED_ICON 599
#define TREE_ATTRIBUTE_COLLAPSED_ICON 600
#define TREE_ATTRIBUTE_UNUSED_ICON 601
#define TREE_ATTRIBUTE_BUTTON_ICON 602
#define TREE_ATTRIBUTE_BUTTON_HOVER_ICON 603

#define TREE_HIGHLIGHT_FOCUSED 0x55FFFFFF
#define TREE_HIGHLIGHT_HOVERED 0x33FFFFFF

class CTreeNodeContainer : public CItemControl {
 public:
  explicit CTreeNodeContainer(CWindow *Parent);
  ~CTreeNodeContainer() override;

  VOID Draw(SkCanvas *Canvas) override;
  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnEvent(GUI_EVENT Event) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override;
  CWindow *GetContentWindow() override { return ContentWindow; }

  /** Shows the child windows after the header (except nodes hidden by their state). **/
  VOID Expand();
  /** Hides them. **/
  VOID Collapse();
  /** Item event 9 with a zeroed 64-bit value, when the user data is set and the window focusable. **/
  VOID FireButton();

  /** The node before (after) this one in display order, or null at the top (end) of the tree. **/
  CTreeNodeContainer *PreviousNode();
  CTreeNodeContainer *NextNode();
  /** The nearest ancestor tree node, or null. **/
  CTreeNodeContainer *ParentNode();
  /** Whether the content window holds a tree node besides the header. **/
  BOOLEAN HasChildNodes();
  /** The vertical list container that the node lies in, or null. **/
  CVerticalListContainer *EnclosingList();

  CWindow *ContentWindow;   // The header text first, then the child nodes.
  CTreeLayout *Layout;      // Owned by the content window.
  INT32 ContentHeightSeen;  // -1 until seen.
  CHAR16 *ValueText;        // Owned: the bound value as text.
  CText *HeaderText;        // The node holds one reference; its window the other.
  UINT8 Expandable;
  UINT8 Expanded;
  SkBitmap *LastIcon;  // The last bitmap loaded (owned by the image manager).
  UINT16 CollapsedIconId;
  UINT16 ExpandedIconId;
  UINT16 UnusedIconId;
  UINT16 ButtonIconId;
  UINT16 ButtonHoverIconId;
  UINT8 HiddenByState;
  UINT8 PointerOnButton;

 private:
  /** Shows or hides the children after the header. **/
  VOID ShowChildren(BOOLEAN Show);
  /** Moves the focus node by node until the list has moved by a page (or the tree ends). **/
  VOID PageMove(BOOLEAN Down);
  CWindowDelegate *mResizeDelegate;
};

/** The tree node of Window when it is one the display-order walks visit, else null. **/
CTreeNodeContainer *ShownTreeNode(CWindow *Window);
