// The list box: a vertical list of option rows (value labels) in a scroll view, one row per
// option of an option list; choosing a row reports its index, or, while a dialog runs its modal
// loop, records it as the popup list's choice and ends the loop.
#pragma once

#include "gui/controls/Control.h"
#include "gui/controls/TextLabel.h"
#include "gui/controls/ValueText.h"
#include "gui/layout/LayoutManager.h"
#include "gui/layout/ScrollView.h"
#include "gui/widgets/OptionTags.h"

// Event codes of the list and combo boxes.
#define LIST_EVENT_CHOSEN 9
#define LIST_EVENT_CLOSED 13

// Rows shown at most without scrolling.
#define LIST_BOX_VISIBLE_ROWS 10

// Row colour slots (attributes 1016-1023).
#define LIST_ROW_TEXT 0
#define LIST_ROW_BACKGROUND 1
#define LIST_ROW_FOCUSED_TEXT 2
#define LIST_ROW_FOCUSED_BACKGROUND 3
#define LIST_ROW_HOVER_TEXT 4
#define LIST_ROW_HOVER_BACKGROUND 5
#define LIST_ROW_HOVER_FOCUSED_TEXT 6
#define LIST_ROW_HOVER_FOCUSED_BACKGROUND 7
#define LIST_ROW_COLORS 8

class CListBox;

/**
  A row was activated: records Index in gPopupListIndex; while a dialog runs (gDialogActive 1)
  sets gPopupListChosen and ends the modal loop, otherwise fires event 9 with the detail
  pointing at the 32-bit index. Only when the list box has an event callback and a focusable
  window.
**/
VOID FireListItemChosen(CListBox *List, INT32 Index);

class CListBox : public CItemControl {
 public:
  explicit CListBox(CWindow *Parent);
  ~CListBox() override;

  BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnXChanged() override;
  VOID OnYChanged() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemData(VOID *Data) override;
  CWindow *GetContentWindow() override { return ListWindow; }

  /** Applies one of the list-colour attributes 1010-1023; FALSE for any other code. **/
  BOOLEAN ApplyListColorAttribute(UINT32 Code, UINT32 Value);
  /** The option list of the item data, or null (no data, another storage kind, no options). **/
  OPTION_LIST_DATA *OptionList();
  /** The row at Index, or null. **/
  CValueLabel *Row(INT32 Index);
  /** Moves the focus mark from the focus row to Index (no scrolling). **/
  VOID MoveFocus(INT32 Index);
  /** Scrolls the row at Index into the visible area: to its start (Mode 1) or end (Mode 2). **/
  VOID ScrollRowIntoView(INT32 Index, INT32 Mode);
  BOOLEAN RowAboveView(INT32 Index);
  BOOLEAN RowBelowView(INT32 Index);

  UINT16 SelectedIndex;
  UINT16 FocusIndex;
  UINT16 VisibleRows;
  UINT32 OptionCount;  // Rows built: the list's count less a hidden status option.
  CWindow *ListWindow;
  CScrollView *ScrollView;
  CListLayout *Adapter;
  CValueLabel **Rows;  // Owned array; the rows belong to the window tree.
  UINT32 RowColors[LIST_ROW_COLORS];
  UINT8 CloseOnOutsideRelease;
  UINT8 HiddenStatusOption;
  // Set by a combo box for its pop-up: the item data and bound value belong to the combo box's
  // layout, so the list never frees them.
  UINT8 BorrowsData;
};
