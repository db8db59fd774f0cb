// The text, interactive text, action button and reset button classes of the text mode.
#pragma once

#include "engine/text/TextObjects.h"

struct TEXT_OBJECT {
  CONTROL_OBJECT Control;
  CHAR16 *FirstText;    // Owned.
  UINT8 ValueColumn;
  CHAR16 *SecondText;   // Owned.
  UINT8 RefreshCountdown;
};

// The interactive text, action button and reset button.
struct BUTTON_OBJECT {
  CONTROL_OBJECT Control;
  UINT8 FocusedForeground;   // HOOK_GET_COLORS output 6.
  UINT8 FocusedBackground;   // Output 5.
  UINT8 RefreshCountdown;    // The interactive text's.
};

typedef EFI_STATUS(EFIAPI *TEXT_SET_TEXTS)(VOID *Object, const CHAR16 *First, const CHAR16 *Second);
struct TEXT_METHODS {
  CONTROL_METHODS Control;
  TEXT_SET_TEXTS SetTexts;
};

extern TEXT_METHODS gTextMethods;
extern CONTROL_METHODS gInteractiveTextMethods;
extern CONTROL_METHODS gActionButtonMethods;
extern CONTROL_METHODS gResetButtonMethods;


EFI_STATUS EFIAPI TextSetTexts(VOID *Object, const CHAR16 *First, const CHAR16 *Second);
EFI_STATUS EFIAPI TextDraw(VOID *Object);
EFI_STATUS EFIAPI ResetButtonHandleAction(VOID *Object, ACTION_OBJECT *Action);

// The reset button loads its defaults through ApplyResetButtonDefaults (engine/defaults/PageValues.h).

VOID ResetStatementControlState(VOID);
