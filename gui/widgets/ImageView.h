// The picture with state images (CImageView, the most used element of the layout tables) and the
// picture with a text on it (CImageLabel).
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"

#define IMAGE_LABEL_CENTRED -1
#define IMAGE_LABEL_WIDTH 50
#define IMAGE_LABEL_TEXT_COLOR 0xFFFFFFFF

class CImageView : public CItemControl {
 public:
  explicit CImageView(CWindow *Parent);

  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID SetItemState(ITEM_STATE State) override { SetItemStateShowHide(State); }
  CWindow *GetContentWindow() override { return ImageWindow; }
  VOID UpdateStateVisuals() override;

  CWindow *ImageWindow;
  CWindow *OverlayWindow;  // Created second, so it lies above the image.
};

class CImageLabel : public CImageView {
 public:
  explicit CImageLabel(CWindow *Parent);
  ~CImageLabel() override;

  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  /** Binds a UTF-16 text (owned from now on) and shows it on the picture. **/
  VOID BindItemValue(VOID *Value) override { BindItemValue(Value, TRUE); }
  /** As above; the text is shown only when ShowText is set. **/
  virtual VOID BindItemValue(VOID *Value, BOOLEAN ShowText);
  VOID SetItemState(ITEM_STATE State) override;

  CWindow *LabelWindow() { return Label != nullptr ? Label->GetWindow() : nullptr; }
  /** Places the label at (label x, label y), or centres it when both are -1. **/
  VOID PlaceLabel();

  CText *Label;  // On the image window.
  CHAR16 *LabelText;  // Owned: the copy of the bound text the label shows.
  INT32 LabelX;  // -1: centred.
  INT32 LabelY;
};
