// The text label (a CText in an item control that shows the bound value's text, sized to it on
// request and coloured by state) and the value label (a one-value line of white text broken at
// characters, focusable and clickable, whose Enter or click activates it through an activation
// target).
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"

class CTextLabel : public CItemControl {
 public:
  explicit CTextLabel(CWindow *Parent);
  ~CTextLabel() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override { OnFocusOutRefresh(); }
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return TextWindow(); }
  VOID UpdateStateVisuals() override;

  /** The CText's window, or null. **/
  CWindow *TextWindow() { return Text != nullptr ? Text->GetWindow() : nullptr; }

  CHAR16 *TextCopy;    // Owned: the shown text of the bound value.
  INT16 TextLength;
  CText *Text;         // The label holds the only reference besides the text's window.
  UINT16 FixedHeight;  // 0: none.
  UINT8 DisplayFormat;  // Display format of a numeric value (ITEM_FORMAT_*).
};

// What a value label activates: reference counted; Activate gets the label's index.
class CActivationTarget {
 public:
  virtual VOID AddRef() = 0;
  virtual VOID Release() = 0;
  virtual VOID Activate(INT32 Index) = 0;

 protected:
  ~CActivationTarget() = default;
};

class CValueLabel : public CTextLabel {
 public:
  CValueLabel(CWindow *Parent, INT32 Width);
  ~CValueLabel() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnFocusIn() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID Activate() override;
  /** Keeps a reference to the target (the previous one is released) and the index. **/
  virtual VOID SetValueSource(CActivationTarget *Target, INT32 Index);

  CActivationTarget *ActivationTarget;
  INT32 ActivationIndex;
};

// The value label that the widget factory builds (layout type 1013): as wide as its parent, its
// activation target fires the activate event of the label, and Enter activates it.
class CFactoryValueLabel : public CValueLabel {
 public:
  explicit CFactoryValueLabel(CWindow *Parent);

  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
};
