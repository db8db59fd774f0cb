// The state of the engine's text mode: each file of engine/text keeps its globals beside its
// code with a reset of its own, and ResetTextModeState runs them all.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

/** Frees and resets every global of the text mode. **/
VOID ResetTextModeState(VOID);

// The resets of the single files, run by ResetTextModeState.
VOID ResetTextScreenState(VOID);
VOID ResetTextKeyState(VOID);
VOID ResetPostMessageState(VOID);
VOID ResetTextObjectState(VOID);
VOID ResetPopupClassState(VOID);
VOID ResetEditBoxMethods(VOID);
VOID ResetMessageBoxMethods(VOID);
VOID ResetListPopupMethods(VOID);
VOID ResetTextPopupState(VOID);
VOID ResetControlClassState(VOID);
VOID ResetPageHistoryState(VOID);
VOID ResetTextApplicationState(VOID);
