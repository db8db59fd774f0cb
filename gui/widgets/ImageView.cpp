// The image view and the image label.
#include "gui/widgets/ImageView.h"

#include "engine/seams/ScreensSeam.h"
#include "gui/widgets/Button.h"
#include "gui/widgets/ClickDelegate.h"
#include "platform/Library/PoolLib.h"

//
// CImageView.
//
CImageView::CImageView(CWindow *Parent) : CItemControl(Parent), ImageWindow(nullptr), OverlayWindow(nullptr) {
  if (InnerWindow != nullptr) {
    // Both windows are children of the inner window. Without an inner window they stay null, and
    // the calls below pass them on as null.
    ImageWindow = PoolNew<CWindow>(InnerWindow);
    OverlayWindow = PoolNew<CWindow>(InnerWindow);
  }
}

BOOLEAN CImageView::OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return HoverRefresh(this); }

BOOLEAN CImageView::OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) { return LeaveRefresh(this); }

VOID CImageView::OnWidthChanged() { FollowInnerWidth(this, ImageWindow, OverlayWindow); }

VOID CImageView::OnHeightChanged() { FollowInnerHeight(this, ImageWindow, OverlayWindow); }

VOID CImageView::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  ApplyImageAttributes(this, List, ImageWindow, OverlayWindow);
}

// The hover picture goes to the overlay and the normal one to the image window, so hovering never
// replaces the normal picture underneath.
VOID CImageView::UpdateStateVisuals() {
  if (ItemState == ITEM_STATE_DISABLED) {
    return;  // The control keeps the image it shows.
  }
  if (Hovered) {
    // The fallback runs in two cases: the control has no hover image, or it has one and
    // ShowStateImage returns false. A null overlay skips only the fallback.
    if (!(HasHoverImage && ShowStateImage(this, ITEM_VISUAL_HOVER, OverlayWindow)) && OverlayWindow != nullptr) {
      // Invisible: the overlay of a view without a hover image is fully transparent.
      OverlayWindow->SetBackgroundColor(0xFFFFFFFF);
    }
    return;
  }
  ShowStateImage(this, ITEM_VISUAL_NORMAL, ImageWindow);
}

//
// CImageLabel.
//
CImageLabel::CImageLabel(CWindow *Parent)
    : CImageView(Parent), Label(nullptr), LabelText(nullptr), LabelX(IMAGE_LABEL_CENTRED),
      LabelY(IMAGE_LABEL_CENTRED) {
  if (ImageWindow != nullptr) {
    Label = PoolNew<CText>(ImageWindow);
  }
}

CImageLabel::~CImageLabel() {
  // The label goes first because it was handed the LabelText buffer, which must outlive it.
  ReleaseWidgetLabel(&Label);
  FreePoolAndClear(&LabelText);
}

VOID CImageLabel::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CImageView::ApplyItemAttributes(List);
  CWindow *Own = LabelWindow();
  if (Label == nullptr || Own == nullptr) {
    return;
  }
  // A missing entry keeps the earlier coordinate. The cast to signed lets a table centre the
  // label: 0xFFFFFFFF becomes -1.
  const LAYOUT_ATTRIBUTE *Entry = FindItemAttribute(List, 403);
  if (Entry != nullptr) LabelX = static_cast<INT32>(AttributeValue32(Entry));
  Entry = FindItemAttribute(List, 404);
  if (Entry != nullptr) LabelY = static_cast<INT32>(AttributeValue32(Entry));
  if (BackgroundColors[ITEM_VISUAL_NORMAL] != 0) {
    Own->SetBackgroundColor(BackgroundColors[ITEM_VISUAL_NORMAL]);
  }
  Entry = FindItemAttribute(List, 310);
  // The cast drops the fraction: the default 9 at a scale of 1.5 gives 13.5, stored as 13.
  float Size = Entry != nullptr ? static_cast<float>(AttributeValue32(Entry)) : 9.0f;
  Label->TextSize = static_cast<INT32>(Size * gLayoutScaleY);
  Label->HorizontalAlign = TEXT_HALIGN_CENTRE;
  Own->SetFitToContent(1);
  Own->SetWidth(IMAGE_LABEL_WIDTH);
  // White unless the table gives the label a text colour of its own.
  Entry = FindItemAttribute(List, 305);
  UINT32 Color = Entry != nullptr ? AttributeValue32(Entry) : 0;
  Own->SetColor(Color != 0 ? Color : IMAGE_LABEL_TEXT_COLOR);
}

VOID CImageLabel::BindItemValue(VOID *Value, BOOLEAN ShowText) {
  CItemControl::BindItemValue(Value);
  // The text is read back from BoundValue after the base call, so the label follows what the base
  // class stored, not the raw argument.
  const CHAR16 *Text = static_cast<const CHAR16 *>(BoundValue);
  if (Label != nullptr && Text != nullptr && Text[0] != 0 && ShowText) {
    // The label shows its own copy, so a later binding never leaves it naming a freed value.
    CHAR16 *Copy = CopyWidgetText(Text);
    // If the copy fails, the label keeps its old text and buffer. The old buffer is freed only
    // after SetText has moved the label to the new one.
    if (Copy != nullptr) {
      Label->SetText(Copy);
      FreePoolAndClear(&LabelText);
      LabelText = Copy;
    }
  }
  PlaceLabel();
}

VOID CImageLabel::PlaceLabel() {
  CWindow *Own = LabelWindow();
  if (Own == nullptr || InnerWindow == nullptr) {
    return;
  }
  // One coordinate other than -1 is enough to turn centring off, and the other is then used
  // literally: (20, -1) places the label at y -1.
  if (LabelX != IMAGE_LABEL_CENTRED || LabelY != IMAGE_LABEL_CENTRED) {
    Own->SetX(LabelX);
    Own->SetY(LabelY);
    return;
  }
  // An inner width of 103 and a label width of 50 give 50 - 25 = 25; an inner height of 40 and a
  // label height of 12 give 20 - 6 = 14.
  Own->SetX((InnerWindow->GetWidth() - 3) / 2 - Own->GetWidth() / 2);
  Own->SetY(InnerWindow->GetHeight() / 2 - Own->GetHeight() / 2);
}

VOID CImageLabel::SetItemState(ITEM_STATE State) {
  SetItemStateShowHide(State);
  if (CWindow *Own = LabelWindow()) {
    Own->SetVisible(State != ITEM_STATE_HIDDEN);
  }
}
