// The reset of the whole text mode.
#include "engine/text/TextModeState.h"

VOID ResetTextModeState(VOID) {
  ResetTextPopupState();
  ResetPopupClassState();
  ResetTextObjectState();
  ResetPostMessageState();
  ResetTextKeyState();
  ResetTextScreenState();
}
