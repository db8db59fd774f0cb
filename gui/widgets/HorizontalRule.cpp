// The horizontal rule.
#include "gui/widgets/HorizontalRule.h"

#include "gui/widgets/ClickDelegate.h"
#include "platform/Library/PoolLib.h"

// Draws the rule as a band-style separator inside the control's inner window and refits it on each
// move, resize or attribute change. The separator belongs to the window tree once the constructor
// releases its reference, so the methods reach its window through LineWindow and do nothing when
// that gives null.
CHorizontalRule::CHorizontalRule(CWindow *Parent) : CItemControl(Parent), Line(nullptr) {
  if (InnerWindow == nullptr) {
    return;
  }
  Line = PoolNew<CSeparator>(InnerWindow);
  if (Line != nullptr) {
    Line->Style = SEPARATOR_STYLE_BAND;
    // Read before Release, because the object may be gone afterwards.
    BOOLEAN Held = Line->GetWindow() != nullptr;
    Line->Release();  // The window tree holds the separator from now on.
    if (!Held) {
      Line = nullptr;  // Without a window the release freed it.
    }
  }
}

VOID CHorizontalRule::PlaceLine() {
  CWindow *Own = LineWindow();
  if (Own == nullptr || InnerWindow == nullptr) {
    return;
  }
  Own->SetX(0);
  // The line's top edge sits at the halfway point: an inner height of 21 puts it at y 10.
  Own->SetY(InnerWindow->GetHeight() / 2);
}

VOID CHorizontalRule::OnWidthChanged() {
  CItemControl::OnWidthChanged();
  CWindow *Own = LineWindow();
  if (Own != nullptr && InnerWindow != nullptr) {
    Own->SetWidth(InnerWindow->GetWidth());
  }
}

VOID CHorizontalRule::OnHeightChanged() {
  CItemControl::OnHeightChanged();
  CWindow *Own = LineWindow();
  if (Own != nullptr) {
    Own->SetHeight(HORIZONTAL_RULE_HEIGHT);
  }
  PlaceLine();
}

VOID CHorizontalRule::ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) {
  CItemControl::ApplyItemAttributes(List);
  CWindow *Own = LineWindow();
  if (Own == nullptr) {
    return;
  }
  const LAYOUT_ATTRIBUTE *Text = FindItemAttribute(List, 305);
  UINT32 Color = Text != nullptr ? AttributeValue32(Text) : 0;
  // A colour of 0 counts as unset, whether attribute 305 is missing or holds 0.
  Own->SetColor(Color != 0 ? Color : HORIZONTAL_RULE_DEFAULT_COLOR);
}
