// The combo box: a one-line field that shows the chosen option's text, with a drop button and a
// list box as its pop-up list, which opens below (or above) the field. A three-option list whose
// third option is a status tag turns the field into a status display.
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ListBox.h"

// Saved text colours, in the order normal, focused, disabled, hover.
#define COMBO_SAVED_COLORS 4

class CComboBox : public CItemControl {
 public:
  explicit CComboBox(CWindow *Parent);
  ~CComboBox() override;

  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnReleaseOutside(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnEvent(GUI_EVENT Event) override {}
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID SetValueKind(UINT32 Kind) override;
  VOID SetStorageKind(UINT32 Kind) override;
  VOID SetItemData(VOID *Data) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override;
  VOID UpdateStateVisuals() override;

  /** The label's window, or null. **/
  CWindow *LabelWindow() { return Label != nullptr ? Label->GetWindow() : nullptr; }
  /** The option list of the item data, or null. **/
  OPTION_LIST_DATA *OptionList();

  CText *Label;
  CButton *DropButton;
  CListBox *Popup;
  CHAR16 *ShownText;  // Owned.
  UINT8 Open;
  UINT8 StatusShown;
  UINT32 SavedTextColors[COMBO_SAVED_COLORS];
  UINT8 MayOpenUpwards;
};

/** The drop button's event callback: event 9 closes an open pop-up, else focuses and opens it. **/
UINTN OnComboButtonEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument);

/**
  The pop-up list's event callback: event 9 closes the pop-up and passes the event with its
  detail (the chosen index) to the combo box's own callback; event 13 closes an open pop-up.
**/
UINTN OnComboListEvent(VOID *UserData, ITEM_EVENT *Event, VOID *Detail, INTN Argument);

/** Shows the pop-up below the field (or above it, when it would not fit below). **/
VOID OpenComboList(CComboBox *Combo);

/** Hides the pop-up and lets the containers lay out and repaint. **/
VOID CloseComboList(CComboBox *Combo);
