// FIXME: stand-in until the buttons land in gui/widgets/Button.h. The part of the push button
// that the list, combo, date, time and clock widgets use: a focusable item control with a face
// window and a label, whose click or Enter reports event 9 through the event gate.
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"

class CButton : public CItemControl {
 public:
  explicit CButton(CWindow *Parent);
  ~CButton() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID Activate() override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return FaceWindow; }

  /** The label CText's window, or null. **/
  CWindow *LabelWindow() { return Label != nullptr ? Label->GetWindow() : nullptr; }

  CHAR16 *LabelText;  // Owned.
  CText *Label;
  CWindow *FaceWindow;
  CWindow *IconWindow;
};

/** Sets the label of a CButton from Text (copied); a null text or button does nothing. **/
VOID SetButtonText(CButton *Button, const CHAR16 *Text);

/** Sets the hover (focus) image of a control: (GUID, id) with a non-zero id, else the GUID. **/
VOID SetButtonHoverImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id);
VOID SetButtonFocusImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id);
