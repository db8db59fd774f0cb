// The horizontal rule: a 2-pixel separator line across the control, in the text colour.
#pragma once

#include "gui/controls/Control.h"
#include "gui/input/Separator.h"

#define HORIZONTAL_RULE_HEIGHT 2
#define HORIZONTAL_RULE_DEFAULT_COLOR 0xFFFFFFFF

class CHorizontalRule : public CItemControl {
 public:
  explicit CHorizontalRule(CWindow *Parent);

  VOID OnXChanged() override { PlaceLine(); }
  VOID OnYChanged() override { PlaceLine(); }
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  CWindow *GetContentWindow() override { return LineWindow(); }

  CWindow *LineWindow() { return Line != nullptr ? Line->GetWindow() : nullptr; }
  /** The line at x 0, halfway down the inner window. **/
  VOID PlaceLine();

  CSeparator *Line;  // Held by its window in the inner window.
};
