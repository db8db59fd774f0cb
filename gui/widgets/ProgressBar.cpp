// The progress bar.
#include "gui/widgets/ProgressBar.h"

#include "gui/controls/ValueText.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

// Offsets of the minimum and the maximum in numeric item data by width (a 32-bit lead field,
// then both in the item's width, naturally aligned).
VOID ReadLimits(const UINT8 *Data, UINTN Width, UINT64 *Minimum, UINT64 *Maximum) {
  // Width 8 puts the minimum at offset 8 and the maximum at 16; width 2 puts them at 4 and 6.
  UINTN First = Width == 8 ? 8 : 4;
  *Minimum = 0;
  *Maximum = 0;
  // Only the low Width bytes are filled, so the zeroing above is what clears the upper bytes of a
  // narrow limit.
  CopyMem(Minimum, Data + First, Width);
  CopyMem(Maximum, Data + First + Width, Width);
}

}  // namespace

CProgressBar::CProgressBar(CWindow *Parent) : CItemControl(Parent), BarWindow(nullptr), ItemMinimum(0), ItemMaximum(0) {
  if (InnerWindow != nullptr) {
    BarWindow = PoolNew<CWindow>(InnerWindow);
  }
  if (BarWindow != nullptr) {
    BarWindow->SetX(1);
    BarWindow->SetY(1);
    BarWindow->SetWidth(2);
    BarWindow->SetVisible(1);
  }
  if (Window != nullptr) {
    Window->SetBackgroundColor(PROGRESS_BACKGROUND_COLOR);
  }
}

INT32 CProgressBar::BarWidth(UINT32 Value, UINT32 Maximum, INT32 Width) {
  UINT64 Limit = Maximum != 0 ? Maximum : PROGRESS_DEFAULT_MAXIMUM;
  // A value past the maximum fills the bar, never more; 64 bits keep value x 100 exact.
  UINT64 Shown = Value < Limit ? Value : Limit;
  // The division drops the fraction, so the bar grows in whole-percent steps: 1 of 3 gives 33, and
  // a control 202 wide then shows 200 * 33 / 100 = 66 pixels.
  UINT64 Percent = Shown * 100 / Limit;
  UINT64 Room = Width > 2 ? static_cast<UINT64>(Width - 2) : 0;
  return static_cast<INT32>(Room * Percent / 100);
}

VOID CProgressBar::BindItemValue(VOID *Value, UINT32 Maximum) {
  CItemControl::BindItemValue(Value);
  if (BoundValue == nullptr || BarWindow == nullptr || Window == nullptr) {
    return;  // Without a value the bar stays as it is.
  }
  UINT32 Number = 0;
  UINTN Width = NumericValueWidth(ValueKind);
  // At most four bytes are read. A narrower value leaves the upper bytes of Number zero, an 8-byte
  // value gives its low half, and a width of 0 is read as four bytes.
  CopyMem(&Number, BoundValue, Width != 0 && Width < sizeof(Number) ? Width : sizeof(Number));
  BarWindow->SetVisible(1);
  BarWindow->SetWidth(BarWidth(Number, Maximum, Window->GetWidth()));
  BarWindow->SetBackgroundColor(PROGRESS_BAR_COLOR);
}

VOID CProgressBar::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  if (BarWindow != nullptr && BackgroundColors[ITEM_VISUAL_NORMAL] != 0) {
    BarWindow->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_NORMAL]);
  }
}

VOID CProgressBar::SetValueKind(UINT32 Kind) {
  CItemControl::SetValueKind(Kind);
  UINTN Width = NumericValueWidth(Kind);
  // Without item data or a numeric width the limits keep their previous values.
  if (ItemData != nullptr && Width != 0) {
    ReadLimits(static_cast<const UINT8 *>(ItemData), Width, &ItemMinimum, &ItemMaximum);
  }
}

VOID CProgressBar::SetItemState(ITEM_STATE State) {
  CItemControl::SetItemState(State);
  if (Window == nullptr) {
    return;
  }
  if (State == ITEM_STATE_HIDDEN) {
    Window->SetVisible(0);
  } else if (State == ITEM_STATE_DISABLED && BarWindow != nullptr && BackgroundColors[ITEM_VISUAL_DISABLED] != 0) {
    BarWindow->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_DISABLED]);
  }
}

VOID CProgressBar::OnWidthChanged() {
  CItemControl::OnWidthChanged();
  if (BarWindow != nullptr && InnerWindow != nullptr) {
    // With the bar at x 1 this width reaches the inner window's right edge; BindItemValue replaces
    // it with the proportional width.
    BarWindow->SetWidth(InnerWindow->GetWidth() - 1);
  }
}

VOID CProgressBar::OnHeightChanged() {
  CItemControl::OnHeightChanged();
  if (BarWindow != nullptr && InnerWindow != nullptr) {
    // Together with y 1 this leaves one pixel free above and below the bar.
    BarWindow->SetHeight(InnerWindow->GetHeight() - 2);
  }
}
