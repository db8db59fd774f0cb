// The push button (CButton: a label with an optional per-state icon in four layout modes, state
// images and colours, activation by click, Enter or focus), the label with a small button at its
// right end (CLabelWithButton) and the clickable picture (CImageButton). They report what the
// user does only through the control's event callback.
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"
#include "gui/widgets/ClickDelegate.h"

// Layout modes of a button (attribute 352).
#define BUTTON_LAYOUT_LABEL_ONLY 0
#define BUTTON_LAYOUT_ICON_LEFT 1
#define BUTTON_LAYOUT_ICON_RIGHT 2
#define BUTTON_LAYOUT_ICON_ABOVE 3

#define BUTTON_DEFAULT_FIXED_WIDTH 200
#define BUTTON_LABEL_TEXT_COLOR 0xFF404040

// Details of the label-with-button events.
#define LABEL_BUTTON_DETAIL_BUTTON 0
#define LABEL_BUTTON_DETAIL_LABEL 3

// UEFI scan codes the label with button answers.
#define LABEL_BUTTON_SCAN_DELETE 0x08
#define LABEL_BUTTON_SCAN_F4 0x0E

class CButton : public CItemControl {
 public:
  explicit CButton(CWindow *Parent);
  ~CButton() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnMarkChanged() override;
  VOID Activate() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return FaceWindow; }
  VOID UpdateStateVisuals() override;

  /** The label CText's window, or null. **/
  CWindow *LabelWindow() { return Label != nullptr ? Label->GetWindow() : nullptr; }
  /**
    Shows Text (owned by the button from now on) and lays label, face and icon out by the layout
    mode. FromSetText selects the variant of SetButtonText.
  **/
  VOID LayoutLabel(CHAR16 *Text, BOOLEAN FromSetText);
  /** Whether any of the five state icon ids is non-zero. **/
  BOOLEAN HasAnyIconId();

  CHAR16 *LabelText;  // Owned.
  CText *Label;
  CWindow *FaceWindow;
  CWindow *IconWindow;
  INT32 LayoutMode;
  INT32 FixedWidth;
  UINT8 ActivateOnFocus;
  UINT32 LabelFocusedBackground;
  UINT32 LabelNormalBackground;
  UINT16 SavedFaceAlpha;
  UINT8 FireWhenUnfocusable;
  UINT8 ReportHover;
  CClickDelegate *ClickDelegate;
};

class CLabelWithButton : public CItemControl {
 public:
  explicit CLabelWithButton(CWindow *Parent);
  ~CLabelWithButton() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnThirdButton(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID OnMarkChanged() override;
  VOID Activate() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return FaceWindow; }
  VOID UpdateStateVisuals() override;

  CWindow *LabelWindow() { return Label != nullptr ? Label->GetWindow() : nullptr; }
  /** Whether (X, Y) of the control lies in the button strip at the right end. **/
  BOOLEAN InButtonStrip(INT32 X, INT32 Y);
  /** Whether (X, Y) lies over the small button. **/
  BOOLEAN OverSmallButton(INT32 X, INT32 Y);
  /** Places the small button at the right end of the inner window, centred vertically. **/
  VOID PlaceSmallButton();

  CHAR16 *LabelText;  // Owned.
  CText *Label;
  CWindow *FaceWindow;
  CWindow *IconWindow;
  CWindow *SmallButtonWindow;
  INT32 LayoutMode;
  INT32 FixedWidth;
  UINT32 LabelFocusedBackground;
  UINT32 LabelNormalBackground;
  UINT16 SavedFaceAlpha;
  UINT16 SmallButtonImageId;
  UINT16 SmallButtonOverImageId;
  UINT8 HasSmallButton;
  UINT8 PointerOverButton;
  CClickDelegate *ClickDelegate;
};

class CImageButton : public CItemControl {
 public:
  explicit CImageButton(CWindow *Parent);
  ~CImageButton() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override { OnFocusOutRefresh(); }
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID Activate() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return ImageWindow; }
  VOID UpdateStateVisuals() override;

  CWindow *ImageWindow;
  CWindow *OverlayWindow;  // Created second, so drawn above the image.
  CClickDelegate *ClickDelegate;
  UINT8 Chosen;  // Written by the setup screens.
};

/**
  Sets the label of a CButton from Text (copied) without binding a value; a null text or a null
  button does nothing.
**/
VOID SetButtonText(CButton *Button, const CHAR16 *Text);

/**
  Sets the hover (focus) image of a control: with a non-zero Id, Length bytes of Guid go into the
  (GUID, id) slot with the id; with Id 0, a new copy of the GUID becomes the GUID-only image.
  The has-hover-image (has-focus-image) flag is then set when either form is present.
**/
VOID SetButtonHoverImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id);
VOID SetButtonFocusImage(CItemControl *Control, UINT16 Length, const VOID *Guid, UINT16 Id);

/**
  The attribute pass shared by the image button and the image view: the base pass, the
  has-hover-image flag (without a hover image the overlay becomes fully transparent), and a
  non-zero background colour (306) for the image window.
**/
VOID ApplyImageAttributes(CItemControl *Control, const LAYOUT_ATTRIBUTE *List, CWindow *ImageWindow,
                          CWindow *OverlayWindow);
