// The toggle switch: a two-position switch for a boolean item, drawn as a switch image per state
// with two text halves. A click on the half that is not current, or Enter, asks the owner to flip
// the value (event 9 with the new value); the switch changes only when the owner binds again.
#pragma once

#include "gui/controls/Control.h"
#include "gui/text/Text.h"
#include "gui/widgets/ClickDelegate.h"

// Texts modes (attribute 398): none, "On"/"Off", any other "PWM"/"DC".
#define TOGGLE_MODE_NO_TEXTS 0
#define TOGGLE_MODE_ON_OFF 1

#define TOGGLE_IMAGE_COUNT 10
#define TOGGLE_LABEL_COLOR 0xFF1CECFE
#define TOGGLE_TEXT_BYTES 100

class CToggleSwitch : public CItemControl {
 public:
  explicit CToggleSwitch(CWindow *Parent);
  ~CToggleSwitch() override;

  BOOLEAN OnClick(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnHover(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnLeave(INT32 X, INT32 Y, UINT32 Buttons, CWindow *Hit) override;
  BOOLEAN OnKey(KEY_ACTION Action) override;
  VOID OnFocusIn() override;
  VOID OnFocusOut() override { OnFocusOutRefresh(); }
  VOID OnXChanged() override { LayoutSwitch(); }
  VOID OnYChanged() override { LayoutSwitch(); }
  VOID OnWidthChanged() override;
  VOID OnHeightChanged() override;
  VOID Activate() override;
  VOID ApplyItemAttributes(const LAYOUT_ATTRIBUTE *List) override;
  VOID BindItemValue(VOID *Value) override;
  VOID SetItemState(ITEM_STATE State) override;
  CWindow *GetContentWindow() override { return SwitchWindow; }
  VOID UpdateStateVisuals() override;

  /** The switch window at the inner window's size, the labels centred on their halves. **/
  VOID LayoutSwitch();
  /** Makes the missing texts (On and Off as given, or PWM and DC) and shows both. **/
  VOID MakeTexts(const CHAR16 *OnText, const CHAR16 *OffText);

  UINT32 Mode;
  CText *LeftLabel;
  CText *RightLabel;
  CHAR16 *LeftText;   // Owned.
  CHAR16 *RightText;  // Owned.
  CWindow *SwitchWindow;
  EFI_GUID *ImageFiles[TOGGLE_IMAGE_COUNT];  // Attributes 501-510 (owned copies).
  UINT16 ImageIds[TOGGLE_IMAGE_COUNT];       // Attributes 549-558.
  EFI_GUID *ImageGuids[TOGGLE_IMAGE_COUNT];  // Attributes 539-548 (owned buffers).
  UINT8 On;
  CClickDelegate *ClickDelegate;
};
