// The progress bar: a horizontal bar that fills in proportion to a value of a maximum; the
// progress dialogs use it.
#pragma once

#include "gui/controls/Control.h"

#define PROGRESS_BAR_COLOR 0xFFF08040
#define PROGRESS_BACKGROUND_COLOR 0xFFFFFFFF
#define PROGRESS_DEFAULT_MAXIMUM 100

class CProgressBar : public CItemControl {
 public:
  explicit CProgressBar(CWindow *Parent);

  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID SetValueKind(UINT32 Kind) override;
  /** Binds Value as a fraction of 100. **/
  VOID BindItemValue(VOID *Value) override { BindItemValue(Value, 0); }
  /**
    Stores Value (owned from now on); with a value the bar shows Value / Maximum of the control
    width less 2 (a Maximum of 0 counts as 100, a value above the maximum as the maximum).
  **/
  virtual VOID BindItemValue(VOID *Value, UINT32 Maximum);
  VOID SetItemState(ITEM_STATE State) override;

  /** The bar width of Value of Maximum in a control Width pixels wide. **/
  static INT32 BarWidth(UINT32 Value, UINT32 Maximum, INT32 Width);

  CWindow *BarWindow;
  UINT64 ItemMinimum;  // From the item data, by the value kind.
  UINT64 ItemMaximum;
};
